// The capture file against what a POSIX system can put in its place: FIFOs,
// devices, sockets, links, and a file-size limit for write errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace controltest {
namespace {

using control::FileError;
using control::OutputFile;

using testsupport::ControlRig;
using testsupport::PrintTo;
using testsupport::ScratchDirectory;
using Events = std::vector<std::string>;

// A descriptor closed when the case ends.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// What a case put in the place of "ghc"; `listener` is the far end, if any,
// where anything written to "ghc" would arrive.
struct Placed {
  std::unique_ptr<Descriptor> listener;
  std::unique_ptr<Descriptor> held;  // kept open only so that "ghc" stays what it is
};

// Bytes waiting at the far end, without blocking.
std::string Waiting(int fd) {
  std::string bytes;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

Placed FifoWithoutReader() {
  if (::mkfifo("ghc", 0666) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
  return {};
}

Placed FifoWithReader() {
  Placed placed = FifoWithoutReader();
  placed.listener = std::make_unique<Descriptor>(::open("ghc", O_RDONLY | O_NONBLOCK));
  if (placed.listener->fd < 0) ADD_FAILURE() << "FIFO reader: " << std::strerror(errno);
  return placed;
}

Placed LinkToDevNull() {
  std::filesystem::create_symlink("/dev/null", "ghc");
  return {};
}

// A terminal whose master end the test reads: what would go to the device.
Placed LinkToTerminal() {
  Placed placed;
  placed.listener = std::make_unique<Descriptor>(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
  const int master = placed.listener->fd;
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
    return placed;
  }
  const std::string slave = ::ptsname(master);
  // Held open, so that the master end reads "nothing yet" rather than hang-up.
  placed.held = std::make_unique<Descriptor>(::open(slave.c_str(), O_RDWR | O_NOCTTY));
  std::filesystem::create_symlink(slave, "ghc");
  return placed;
}

Placed Socket() {
  Placed placed;
  placed.held = std::make_unique<Descriptor>(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "ghc");
  if (::bind(placed.held->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "bind: " << std::strerror(errno);
  }
  return placed;
}

struct RefusedCase {
  const char* name;
  std::function<Placed()> place;
  FileError error;
};

// A folder in its place is refused on every system, in capture_log_test.cpp.
class CaptureLogRefusesTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CaptureLogRefusesTest, ReportsOpenErrorAndWritesNothing) {
  ScratchDirectory scratch;
  Placed placed = GetParam().place();
  const auto type_before = std::filesystem::symlink_status("ghc").type();
  ControlRig rig(portwatch::kProfile);

  rig.control.OpenCaptureLog();  // a hang here is the fault
  rig.Receive("line after the refusal\r\n");

  EXPECT_EQ(rig.log.events, (Events{"beep", "box:output:FILE open Error",
                                    "console:line after the refusal", "repaint"}));
  EXPECT_FALSE(rig.link.Logging);
  EXPECT_FALSE(rig.link.LogFile.IsOpen());
  EXPECT_TRUE(rig.window.open_file_enabled);
  if (placed.listener) {
    EXPECT_EQ(Waiting(placed.listener->fd), "");
  }
  EXPECT_EQ(std::filesystem::symlink_status("ghc").type(), type_before);

  OutputFile file;
  EXPECT_EQ(file.Open("ghc"), GetParam().error);
  EXPECT_FALSE(file.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Places, CaptureLogRefusesTest,
    ::testing::Values(RefusedCase{"FifoWithoutReader", FifoWithoutReader, FileError::kOpenFailed},
                      RefusedCase{"FifoWithReader", FifoWithReader, FileError::kNotRegularFile},
                      RefusedCase{"LinkToDevNull", LinkToDevNull, FileError::kNotRegularFile},
                      RefusedCase{"LinkToTerminal", LinkToTerminal, FileError::kNotRegularFile},
                      RefusedCase{"Socket", Socket, FileError::kOpenFailed}),
    testsupport::CaseName());

// A link to a regular file: the file it leads to is truncated and logged to,
// and the link stays. A plain "ghc" is in capture_log_test.cpp.
TEST(CaptureLogAccepts, LinkToRegularFileTruncatesItAndLogsToIt) {
  ScratchDirectory scratch;
  scratch.Write("target", "old contents, longer than what comes\r\n");
  std::filesystem::create_symlink("target", "ghc");
  ControlRig rig(portwatch::kProfile);

  rig.control.OpenCaptureLog();
  rig.Receive("new\r\n");

  EXPECT_TRUE(rig.link.Logging);
  EXPECT_FALSE(rig.window.open_file_enabled);
  EXPECT_TRUE(rig.window.boxes.empty());
  EXPECT_EQ(scratch.Read("target"), "new\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink("ghc"));
}

// Files may grow to `bytes` and no further: a write past it fails with EFBIG
// (SIGXFSZ ignored) once the part that fits is written. Restored on leaving.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previous_action_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_action_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Set() const { return set_; }

 private:
  rlimit previous_{};
  void (*previous_action_)(int) = SIG_DFL;
  bool set_ = false;
};

struct WriteFaultCase {
  const char* name;
  rlim_t room_after_first_line;  // bytes the file may still grow by
};

class CaptureLogWriteFaultTest : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(CaptureLogWriteFaultTest, TellsOnceClosesLogAndKeepsWhatWasWritten) {
  ScratchDirectory scratch;
  ControlRig rig(portwatch::kProfile);
  rig.control.OpenCaptureLog();
  rig.Receive("first\r\n");
  rig.log.events.clear();

  // The box's modal loop delivers newer chunks.
  rig.window.while_box_open = [&](std::string_view) { rig.Receive("while the box shows\r\n"); };
  bool limited = false;
  {
    // Nothing is checked inside: a failure message could itself meet the limit.
    FileSizeLimit limit(std::string_view("first\r\n").size() + GetParam().room_after_first_line);
    limited = limit.Set();
    rig.Receive("second line\r\nthird\r\n");
    rig.Receive("after the box\r\n");
  }
  ASSERT_TRUE(limited);

  // The box's chunk waits behind "third", which came first; neither is written.
  EXPECT_EQ(rig.log.events,
            (Events{"console:second line", "openfile-enabled", "beep",
                    "box:output:FILE write Error", "console:third", "console:while the box shows",
                    "repaint", "repaint", "console:after the box", "repaint"}));
  // Whole lines only: a line that went in part way is taken out again.
  EXPECT_EQ(scratch.Read("ghc"), "first\r\n");
  EXPECT_FALSE(rig.link.Logging);
  EXPECT_FALSE(rig.link.LogFile.IsOpen());
  EXPECT_TRUE(rig.window.open_file_enabled);

  // The dialogue goes on, and a new log can be opened.
  rig.Start();
  rig.Receive("Erase started\r\n");
  EXPECT_EQ(rig.port.wire, "E");
  rig.link.Active = false;
  rig.control.OpenCaptureLog();
  rig.Receive("logged again\r\n");
  EXPECT_EQ(scratch.Read("ghc"), "logged again\r\n");
  EXPECT_EQ(rig.window.boxes, (Events{"output:FILE write Error"}));
}

INSTANTIATE_TEST_SUITE_P(Limits, CaptureLogWriteFaultTest,
                         ::testing::Values(WriteFaultCase{"NoRoomLeft", 0},
                                           WriteFaultCase{"RoomForPartOfALine", 4},
                                           WriteFaultCase{"RoomForTheLineButNotItsEnd", 11}),
                         testsupport::CaseName());

// "ghc" taken from under the open log: nothing more goes into the file that
// no one can read any longer, the operator is told once, and "Open File"
// makes a new one.
struct UnlinkedCase {
  const char* name;
  std::function<void()> take_away;
};

class CaptureLogUnlinkedTest : public ::testing::TestWithParam<UnlinkedCase> {};

TEST_P(CaptureLogUnlinkedTest, TellsOnceAndWritesNoMoreIntoIt) {
  ScratchDirectory scratch;
  ControlRig rig(portwatch::kProfile);
  rig.control.OpenCaptureLog();
  rig.Receive("first\r\n");
  // Reads the file the log had open, wherever its name went.
  const Descriptor old_file(::open("ghc", O_RDONLY));
  ASSERT_GE(old_file.fd, 0);
  GetParam().take_away();
  rig.log.events.clear();

  rig.window.while_box_open = [&](std::string_view) { rig.Receive("while the box shows\r\n"); };
  rig.Receive("second line\r\nthird\r\n");
  rig.Receive("after the box\r\n");

  EXPECT_EQ(rig.log.events,
            (Events{"console:second line", "openfile-enabled", "beep",
                    "box:output:FILE write Error", "console:third", "console:while the box shows",
                    "repaint", "repaint", "console:after the box", "repaint"}));
  EXPECT_EQ(Waiting(old_file.fd), "first\r\n");
  EXPECT_FALSE(rig.link.Logging);
  EXPECT_FALSE(rig.link.LogFile.IsOpen());

  rig.control.OpenCaptureLog();
  rig.Receive("logged again\r\n");
  EXPECT_EQ(scratch.Read("ghc"), "logged again\r\n");
  EXPECT_EQ(rig.window.boxes, (Events{"output:FILE write Error"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CaptureLogUnlinkedTest,
    ::testing::Values(UnlinkedCase{"Deleted", [] { std::filesystem::remove("ghc"); }},
                      // The system may give the new file the old one's inode number.
                      UnlinkedCase{"DeletedAndMadeAgain",
                                   [] {
                                     std::filesystem::remove("ghc");
                                     std::ofstream("ghc") << "new\n";
                                   }},
                      UnlinkedCase{"ReplacedByRename",
                                   [] {
                                     std::ofstream("ghc.new") << "new\n";
                                     std::filesystem::rename("ghc.new", "ghc");
                                   }},
                      // The old file keeps a link, so only its identity tells it apart.
                      UnlinkedCase{"ReplacedByRenameWhileLinkedElsewhere",
                                   [] {
                                     std::filesystem::create_hard_link("ghc", "ghc.kept");
                                     std::ofstream("ghc.new") << "new\n";
                                     std::filesystem::rename("ghc.new", "ghc");
                                   }},
                      UnlinkedCase{"ReplacedByALink",
                                   [] {
                                     std::ofstream("other") << "new\n";
                                     std::filesystem::remove("ghc");
                                     std::filesystem::create_symlink("other", "ghc");
                                   }},
                      // Still linked elsewhere, but no longer under its name.
                      UnlinkedCase{"RenamedAway",
                                   [] { std::filesystem::rename("ghc", "ghc.old"); }}),
    testsupport::CaseName());

TEST(CaptureLogUnlinked, AnotherLinkBesideTheNameChangesNothing) {
  ScratchDirectory scratch;
  ControlRig rig(portwatch::kProfile);
  rig.control.OpenCaptureLog();
  rig.Receive("first\r\n");
  std::filesystem::create_hard_link("ghc", "ghc.link");
  rig.Receive("second\r\n");
  EXPECT_TRUE(rig.window.boxes.empty());
  EXPECT_TRUE(rig.link.Logging);
  EXPECT_EQ(scratch.Read("ghc"), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace controltest
