/*
 * Checks the reading of settings files against real files, folders, links, FIFOs and sockets made
 * in a scratch directory. A table row carries a function that puts something at a path, and the
 * outcome expected of it. SettingsFileTest reads one such path through ReadUnblocked, which on
 * POSIX has a watchdog free a read stuck on a FIFO; SettingsOrderTest makes two and checks which
 * one wins and which problems are told. The last tests check the folder list and the default port
 * of the platform, on POSIX with the process's XDG variables changed for the call.
 */
#include "settings/port_setting.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"
#include "tests/support/qt_print.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/unprivileged.h"
#endif

namespace settings {

// By name, where GoogleTest looks for it.
void PrintTo(FileOutcome outcome, std::ostream* out) {
  // PrintField finds this through the enum's namespace as well; without it a failing row would
  // show kNoPort as the number 1.
  switch (outcome) {
    case FileOutcome::kMissing:
      *out << "Missing";
      return;
    case FileOutcome::kNoPort:
      *out << "NoPort";
      return;
    case FileOutcome::kPort:
      *out << "Port";
      return;
    case FileOutcome::kUnusable:
      *out << "Unusable";
      return;
  }
}

}  // namespace settings

namespace settingstest {
namespace {

using settings::FileOutcome;
using settings::FileSetting;
using settings::ReadPortSetting;
using settings::ReadSettingsFile;
using testsupport::PrintTo;
using testsupport::ScratchDirectory;

using namespace std::string_literals;

// Puts something at the given path.
using MakeFile = std::function<void(const std::filesystem::path&)>;

// The text is moved into the closure, since a row is used long after the call that built it, and
// its length is kept, so that the "Binary" row can carry a NUL.
MakeFile Text(std::string text) {
  return [text = std::move(text)](const std::filesystem::path& path) {
    // Binary mode keeps Windows from writing "\n" as "\r\n", which would push kFullFile over the
    // bound. The stream is a temporary, so the file is flushed and closed before the statement
    // ends and the read that follows sees all of it.
    std::ofstream(path, std::ios::binary) << text;
  };
}

// Stands for a missing file. The tests call the row's function without a check, and an empty
// std::function would throw there.
void Nothing(const std::filesystem::path&) {}

void Folder(const std::filesystem::path& path) {
  std::filesystem::create_directory(path);
}

// Gives the path with '/' on every platform, the form in which `source` is compared. The wide
// string avoids a detour through the local 8-bit encoding on Windows.
QString PathOf(const std::filesystem::path& path) {
  return QDir::fromNativeSeparators(QString::fromStdWString(path.wstring()));
}

// The bound exactly, with the port on its last line.
const std::string kFullFile = [] {
  // 18 bytes with the line end, so 65536 - 18 - 1 = 65517 semicolons go before it, as one long
  // comment line with its own line end. The port comes last, so a read that stopped short of the
  // bound would miss it.
  const std::string port = "port=/dev/ttyUSB3\n";
  return std::string(settings::kMaxSettingsFileSize - port.size() - 1, ';') + "\n" + port;
}();

#ifndef _WIN32
void Fifo(const std::filesystem::path& path) {
  // A failed ASSERT leaves only the function it stands in, and compiles only where that returns
  // void. The test itself goes on and then reports the wrong outcome too.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// The target is stored as written and need not exist, which is what "LinkToNothing" relies on.
MakeFile LinkTo(std::string target) {
  return [target = std::move(target)](const std::filesystem::path& path) {
    std::filesystem::create_symlink(target, path);
  };
}

// Two links that name each other, so following either never reaches a file and the open gives up
// with the error that OpenFailure tells as a loop.
void LinkLoop(const std::filesystem::path& path) {
  const std::filesystem::path other = path.string() + ".other";
  std::filesystem::create_symlink(other, path);
  std::filesystem::create_symlink(path, other);
}

void Socket(const std::filesystem::path& path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the closing NUL: sun_path is a short fixed array, and a
  // scratch directory with a long path would not fit.
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  // copy() adds no NUL; the one that ends the path comes from the zeroed `address`.
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  // It is bind that makes the file. Nothing listens on it, and nothing has to, since the open by
  // name fails in any case.
  EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listener);  // the socket file stays
}

// Opens the other end of a FIFO that a reader waits on, should the reader
// block in its open for longer than any start-up may: a reader that waits
// for a writer hangs a program at start. Never fires where nothing waits.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::filesystem::path path)
      : path_(std::move(path)), thread_([this] { Watch(); }) {}
  // Ends the watch as soon as the read is back, so a test does not wait out the 20 seconds. The
  // flag is set under the mutex, or the notification could fall between the thread's look at it
  // and its sleep and be lost. The join has to come before the members go, as the thread still
  // uses them.
  ~FifoWatchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    woken_.notify_one();
    thread_.join();
  }
  // The thread holds `this`, so the object has to stay where it was built.
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  // Takes the mutex because the watching thread may be writing the flag at that moment.
  bool Fired() {
    const std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    // Gives the value of done_: true when the destructor ended the watch in time, false once 20
    // seconds passed without it.
    if (woken_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) return;
    // Set before the FIFO is opened, so that by the time the freed read returns, Fired() already
    // says so.
    fired_ = true;
    lock.unlock();
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting, so the
    // watchdog cannot get stuck itself. Where a reader is waiting, this open succeeds and lets the
    // reader's open return.
    const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // With the only writer gone again, the freed reader meets the end of the file instead of
    // waiting for data.
    if (writer >= 0) ::close(writer);
  }

  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
  bool fired_ = false;
  // Declared last, because members are built in the order declared: the thread starts in the
  // constructor and at once uses the path, the mutex, the condition and the flags above.
  std::thread thread_;
};
#endif

// Reads `file`, failing the test where it waited on a FIFO.
FileSetting ReadUnblocked(const std::filesystem::path& file) {
#ifdef _WIN32
  return ReadSettingsFile(PathOf(file));
#else
  FifoWatchdog watchdog(file);
  // Runs on the test's own thread while the watchdog waits on another, so a blocked open turns
  // into a failed test after 20 seconds and not into a hung run.
  FileSetting read = ReadSettingsFile(PathOf(file));
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
  EXPECT_FALSE(watchdog.Fired()) << "the read waited for a writer of the FIFO";
  return read;
#endif
}

// A row that leaves out `port` or `reason` still checks it: the default is empty and is compared
// like any other value.
struct FileCase {
  const char* name;
  MakeFile make;
  FileOutcome outcome;
  QString port = {};
  QString reason = {};
};

class SettingsFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFileTest, GivesThePortOrWhyTheFileCannotBeUsed) {
  const FileCase& c = GetParam();
  ScratchDirectory scratch;
  const std::filesystem::path file = scratch.Path() / "bench-tools.conf";
  // Makes whatever the row describes under the one name that is then read; "Missing" leaves the
  // name unused.
  c.make(file);

  const FileSetting read = ReadUnblocked(file);
  EXPECT_EQ(read.outcome, c.outcome);
  EXPECT_EQ(read.port, c.port);
  EXPECT_EQ(read.reason, c.reason);
}

// Some rows rest on exact bytes. In "Escape", "port=/dev/" takes 10 bytes, so the ESC is byte 11.
// "OneByteOverTheBound" adds one line end to the full file, making 65537 bytes. "NameOutsideAscii"
// splits its literal after \xBC, because the 'f' that follows is a hex digit and would be read as
// part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileTest,
    ::testing::Values(
        FileCase{.name = "Missing", .make = Nothing, .outcome = FileOutcome::kMissing},
        FileCase{.name = "PortLine",
                 .make = Text("port=/dev/ttyUSB0\n"),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/ttyUSB0"},
        FileCase{.name = "GeneralSection",
                 .make = Text("[General]\nport = /dev/ttyACM1\n"),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/ttyACM1"},
        FileCase{.name = "GeneralSectionInAnyCase",
                 .make = Text("[general]\nport=/dev/ttyACM1"),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/ttyACM1"},
        FileCase{.name = "SpacesAndCrLf",
                 .make = Text("\r\n  port  =  /dev/ttyUSB0 \r\n"),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/ttyUSB0"},
        FileCase{
            .name = "Comments",
            .make = Text("; the bench's adapter\n# or this\nport=/dev/ttyUSB1 ; by-id later\n"),
            .outcome = FileOutcome::kPort,
            .port = "/dev/ttyUSB1"},
        FileCase{.name = "QuotedWithSemicolonAndSpace",
                 .make = Text("port=\"/dev/serial/by-id/usb-a;b c\"\n"),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/serial/by-id/usb-a;b c"},
        FileCase{.name = "LastPortWins",
                 .make = Text("port=/dev/a\nport=/dev/b\n"),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/b"},
        FileCase{.name = "GeneralAfterAnotherSection",
                 .make = Text("[window]\nport=/dev/a\n[General]\nport=/dev/b\n"),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/b"},
        FileCase{.name = "ByteOrderMark",
                 .make = Text("\xEF\xBB\xBFport=/dev/ttyUSB0\n"),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/ttyUSB0"},
        FileCase{.name = "NameOutsideAscii",
                 .make = Text("port=/dev/serial/by-id/pr\xC3\xBC"
                              "fstand\n"),
                 .outcome = FileOutcome::kPort,
                 .port = QStringLiteral("/dev/serial/by-id/pr\u00FCfstand")},
        FileCase{.name = "ExactlyTheBound",
                 .make = Text(kFullFile),
                 .outcome = FileOutcome::kPort,
                 .port = "/dev/ttyUSB3"},
        FileCase{.name = "Empty", .make = Text(""), .outcome = FileOutcome::kNoPort},
        FileCase{.name = "NoPortLine",
                 .make = Text("[General]\nother=1\n"),
                 .outcome = FileOutcome::kNoPort},
        FileCase{.name = "EmptyPort", .make = Text("port=\n"), .outcome = FileOutcome::kNoPort},
        FileCase{.name = "PortInAnotherSection",
                 .make = Text("[window]\nport=/dev/ttyUSB0\n"),
                 .outcome = FileOutcome::kNoPort},
        FileCase{.name = "KeyInAnotherCase",
                 .make = Text("Port=/dev/ttyUSB0\n"),
                 .outcome = FileOutcome::kNoPort},
        FileCase{.name = "Binary",
                 .make = Text("port=/dev/a\n\0\x01\x02"s),
                 .outcome = FileOutcome::kUnusable,
                 .reason = "not text: byte 13 is 0x00"},
        FileCase{.name = "Escape",
                 .make = Text("port=/dev/\x1b[2J\n"),
                 .outcome = FileOutcome::kUnusable,
                 .reason = "not text: byte 11 is 0x1b"},
        FileCase{.name = "NotUtf8",
                 .make = Text("port=/dev/\xFF\xFE\n"),
                 .outcome = FileOutcome::kUnusable,
                 .reason = "not text: not UTF-8"},
        FileCase{.name = "OneByteOverTheBound",
                 .make = Text(kFullFile + "\n"),
                 .outcome = FileOutcome::kUnusable,
                 .reason = "larger than 64 KiB"},
        FileCase{.name = "Folder",
                 .make = Folder,
                 .outcome = FileOutcome::kUnusable,
                 .reason = "it is a folder, not a file"}),
    testsupport::CaseName());

// What only a POSIX system has in place of a file, and Linux's /proc.
#ifndef _WIN32
const FileCase kPosixCases[] = {
    FileCase{.name = "FifoWithoutWriter",
             .make = Fifo,
             .outcome = FileOutcome::kUnusable,
             .reason = "it is a FIFO, not a file"},
    FileCase{.name = "Device",
             .make = LinkTo("/dev/null"),
             .outcome = FileOutcome::kUnusable,
             .reason = "it is a device, not a file"},
    // Linux opens no socket: its open fails (ENXIO) before any check.
    FileCase{.name = "Socket",
             .make = Socket,
             .outcome = FileOutcome::kUnusable,
             .reason = "cannot open it (No such device or address)"},
    FileCase{.name = "LinkLoop",
             .make = LinkLoop,
             .outcome = FileOutcome::kUnusable,
             .reason = "a loop of symbolic links"},
    FileCase{.name = "LinkToNothing",
             .make = LinkTo("/nonexistent/bench-tools.conf"),
             .outcome = FileOutcome::kUnusable,
             .reason = "a link to nothing"},
    FileCase{.name = "LinkToAFile",
             .make =
                 [](const std::filesystem::path& path) {
                   // The real file lies beside the link, in the same scratch directory. The row
                   // shows that a link is followed when it leads to a regular file, and so that
                   // the rows above fail for what their links lead to, not for being links.
                   Text("port=/dev/ttyS3\n")(path.string() + ".real");
                   LinkTo(path.string() + ".real")(path);
                 },
             .outcome = FileOutcome::kPort,
             .port = "/dev/ttyS3"},
    // A regular file whose every read fails (EINVAL).
    FileCase{.name = "ReadError",
             .make = LinkTo("/proc/self/pagemap"),
             .outcome = FileOutcome::kUnusable,
             .reason = "cannot read it (Invalid argument)"},
};

// Runs the same test body over the POSIX rows. The prefix has to differ from "Files", since
// GoogleTest tells the instantiations of one suite apart by it.
INSTANTIATE_TEST_SUITE_P(PosixFiles, SettingsFileTest, ::testing::ValuesIn(kPosixCases),
                         testsupport::CaseName());
#endif

#ifndef _WIN32
// Root can read a file whatever its mode, so the case means something only when it runs as an
// ordinary user.
TEST(SettingsFilePermission, AnUnreadableFileIsToldAndThePcsApplies) {
  if (testsupport::RanAsUnprivilegedUser()) return;
  ScratchDirectory scratch;
  const std::filesystem::path user = scratch.Path() / "user.conf";
  Text("port=/dev/ttyUSB0\n")(user);
  // Comes after the write, which needs the permission that this takes away.
  std::filesystem::permissions(user, std::filesystem::perms::none);
  Text("port=/dev/ttyUSB1\n")(scratch.Path() / "pc.conf");

  EXPECT_EQ(ReadUnblocked(user).reason, "permission denied");
  const settings::PortSetting setting =
      ReadPortSetting({PathOf(user), PathOf(scratch.Path() / "pc.conf")});
  // The refused file does not end the search: the second one still gives the port, and the refusal
  // is kept as the only problem.
  EXPECT_EQ(setting.device, "/dev/ttyUSB1");
  EXPECT_EQ(setting.problems,
            QStringList{"cannot use the settings file " + PathOf(user) + ": permission denied"});
}
#endif

// The user's file, then the PC's, then the default port.
struct OrderCase {
  const char* name;
  MakeFile user;
  MakeFile pc;
  QString device;
  // Which file the port came from: "user", "pc" or none.
  const char* source = "";
  // The reason told for each file that is there but unusable, by whose.
  QString user_problem = {};
  // Left out of a row, a reason is empty and stands for no message, so the row also checks that
  // nothing is said of that file.
  QString pc_problem = {};
};

class SettingsOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SettingsOrderTest, TheFirstFileToNameAPortWinsAndEachUnusableOneIsTold) {
  const OrderCase& c = GetParam();
  ScratchDirectory scratch;
  const QString user = PathOf(scratch.Path() / "user.conf");
  const QString pc = PathOf(scratch.Path() / "pc.conf");
  c.user(scratch.Path() / "user.conf");
  c.pc(scratch.Path() / "pc.conf");

  const settings::PortSetting setting = ReadPortSetting({user, pc});
  EXPECT_EQ(setting.device, c.device);
  // The s suffix makes these comparisons of text; with plain literals they would compare pointers.
  // A row with no source expects an empty one, which goes with the default port.
  EXPECT_EQ(setting.source, c.source == "user"s ? user : c.source == "pc"s ? pc : QString());
  QStringList problems;
  // Builds the messages in full from the row's reasons, with the path in native separators as
  // ReadPortSetting writes it.
  const auto told = [&](const QString& file, const QString& reason) {
    if (!reason.isEmpty())
      problems << "cannot use the settings file " + QDir::toNativeSeparators(file) + ": " + reason;
  };
  // The user's before the PC's, as problems are listed in the order the files are read.
  told(user, c.user_problem);
  told(pc, c.pc_problem);
  // Compares whole lists, so a message too many fails the test as much as one that is missing.
  EXPECT_EQ(setting.problems, problems);
}

// Rows that end at the default ask DefaultPortDevice() for it, so they hold on each platform.
// "BothUnusable" expects that port and two messages at once; its text is split after \x7f because
// the 'E' that follows is a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsOrderTest,
    ::testing::Values(OrderCase{.name = "NeitherFile",
                                .user = Nothing,
                                .pc = Nothing,
                                .device = settings::DefaultPortDevice()},
                      OrderCase{.name = "ThePcsAlone",
                                .user = Nothing,
                                .pc = Text("port=/dev/ttyUSB2\n"),
                                .device = "/dev/ttyUSB2",
                                .source = "pc"},
                      OrderCase{.name = "TheUsersBeforeThePcs",
                                .user = Text("port = /dev/ttyACM0\n"),
                                .pc = Text("port=/dev/ttyUSB2\n"),
                                .device = "/dev/ttyACM0",
                                .source = "user"},
                      OrderCase{.name = "TheUsersNamesNoPort",
                                .user = Text("[General]\nother=1\n"),
                                .pc = Text("port=/dev/ttyUSB2\n"),
                                .device = "/dev/ttyUSB2",
                                .source = "pc"},
                      OrderCase{.name = "TheUsersUnusable",
                                .user = Folder,
                                .pc = Text("port=/dev/ttyUSB2\n"),
                                .device = "/dev/ttyUSB2",
                                .source = "pc",
                                .user_problem = "it is a folder, not a file"},
                      OrderCase{.name = "BothUnusable",
                                .user = Text("\x7f"
                                             "ELF"),
                                .pc = Folder,
                                .device = settings::DefaultPortDevice(),
                                .user_problem = "not text: byte 1 is 0x7f",
                                .pc_problem = "it is a folder, not a file"},
                      // Once a port is found the PC's file is not read, so nothing is said of it.
                      OrderCase{.name = "ThePcsUnusableAfterTheUsersPort",
                                .user = Text("port=/dev/ttyACM0\n"),
                                .pc = Folder,
                                .device = "/dev/ttyACM0",
                                .source = "user"}),
    testsupport::CaseName());

#ifdef _WIN32
// Windows has no XDG folders to point elsewhere: the user's and the PC's
// configuration folders are the system's (AppData\Local, ProgramData).
TEST(SettingsFiles, TheUsersBeforeThePcsInTheSystemsFolders) {
  const QStringList files = settings::SettingsFiles();
  // ASSERT, because the lines below index the first two entries and must not run on a shorter
  // list.
  ASSERT_GE(files.size(), 2);
  EXPECT_TRUE(files[0].startsWith(QDir::homePath() + QStringLiteral("/AppData/Local/")))
      << files[0].toStdString();
  // Only the end is compared, so the test does not depend on the drive that holds the folder.
  EXPECT_TRUE(files[1].endsWith(QStringLiteral("/ProgramData/korvel/bench-tools.conf")))
      << files[1].toStdString();
  for (const QString& file : files)
    EXPECT_TRUE(file.endsWith(QStringLiteral("/korvel/bench-tools.conf")));
}

TEST(SettingsFiles, TheDefaultIsCom1) {
  EXPECT_EQ(settings::DefaultPortDevice(), "COM1");
}
#else
TEST(SettingsFiles, TheUsersBeforeThePcsAsTheXdgVariablesSay) {
  // The environment belongs to the whole process, so the old values are kept here and put back for
  // the tests that run later.
  const QByteArray old_home = qgetenv("XDG_CONFIG_HOME");
  const QByteArray old_dirs = qgetenv("XDG_CONFIG_DIRS");
  qputenv("XDG_CONFIG_HOME", "/home/operator/.config-bench");
  qputenv("XDG_CONFIG_DIRS", "/etc/bench:/etc/xdg");
  // Has to run while the variables are changed; the result is compared only after they are put
  // back.
  const QStringList files = settings::SettingsFiles();
  // A variable that was unset comes back empty, not removed; the XDG specification treats the two
  // alike.
  qputenv("XDG_CONFIG_HOME", old_home);
  qputenv("XDG_CONFIG_DIRS", old_dirs);

  // The home folder comes first, then the two parts of XDG_CONFIG_DIRS in the order written, split
  // at the colon. None of these folders has to exist, since only names are built.
  EXPECT_EQ(files, QStringList({"/home/operator/.config-bench/korvel/bench-tools.conf",
                                "/etc/bench/korvel/bench-tools.conf",
                                "/etc/xdg/korvel/bench-tools.conf"}));
}

// The order table compares with DefaultPortDevice() itself and would pass with any value, so this
// is what holds the name to a literal.
TEST(SettingsFiles, TheDefaultIsTheFirstSerialPort) {
  EXPECT_EQ(settings::DefaultPortDevice(), "/dev/ttyS0");
}
#endif

}  // namespace
}  // namespace settingstest
