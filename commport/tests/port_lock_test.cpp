/*
 * Tries the lock check, the parser, the name forms and the taking of our own lock on real files
 * and real child processes. Processes supplies the PIDs, small builders put one into a lock of a
 * given format, and the tests compare the result, what became of the file and the message.
 * Pseudo-terminals serve as devices with several names, and NewHolderArrives slips a rival's lock
 * in between two steps of the tool. Fixtures fork their own children for each test and end them in
 * the destructor.
 */
#include "commport/port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/pty_device.h"
#include "tests/support/qt_print.h"
#include "tests/support/unprivileged.h"

namespace commporttest {
namespace {

using commport::LockCheck;
using testsupport::PrintTo;

// A process that runs until the test ends it, and one that has ended.
class Processes {
 public:
  // The children leave by _exit, which skips the exit handlers and the buffered output they
  // inherited from the test program.
  Processes() {
    live_ = ::fork();
    if (live_ == 0) {
      ::pause();
      ::_exit(0);
    }
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // This child is already reaped, so no process stands behind the number. Nothing reserves it
    // either: the tests count on the system not giving it out again while they run.
    ended_ = ended;
    // WNOWAIT below waits for the exit but leaves the child unreaped, so its PID stays in the
    // process table until the destructor collects it.
    zombie_ = ::fork();
    if (zombie_ == 0) ::_exit(0);
    // Ended, and not reaped until the test is over.
    ::waitid(P_PID, static_cast<id_t>(zombie_), nullptr, WEXITED | WNOWAIT);
  }
  // The live child sits in pause and has to be killed before the wait for it can return. The
  // zombie has ended already and needs just the wait.
  ~Processes() {
    ::kill(live_, SIGKILL);
    ::waitpid(live_, nullptr, 0);
    ::waitpid(zombie_, nullptr, 0);
  }
  // A copy would signal and reap the same PIDs a second time.
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;

  pid_t Live() const { return live_; }
  pid_t Ended() const { return ended_; }
  pid_t Zombie() const { return zombie_; }

 private:
  pid_t live_ = -1;
  pid_t ended_ = -1;
  pid_t zombie_ = -1;
};

// The int as it lies in memory, in the machine's own byte order: 21976 is 0x55D8, so a
// little-endian PC writes D8 55 00 00. The array copies the bytes and does not refer to the local
// pid.
QByteArray Binary(int pid) {
  return {reinterpret_cast<const char*>(&pid), static_cast<qsizetype>(sizeof pid)};
}

QByteArray Decimal(qint64 pid) {
  return QByteArray::number(pid);
}

// The lock formats in use on Linux, each for a given PID.
QByteArray Fhs(qint64 pid) {
  // Ten characters and a line end: 21976 gets five spaces in front, eleven bytes in all.
  return Decimal(pid).rightJustified(10, ' ') + '\n';
}
QByteArray Minicom(qint64 pid) {
  return Decimal(pid).rightJustified(10, ' ') + " minicom bench\n";
}
QByteArray QtLockFile(qint64 pid) {
  // One item a line: PID, program, host name, machine ID, boot ID. The last three are asked of
  // this system, so the lock reads as made here and since the last start. The two builders below
  // change some of them and keep the PID.
  return Decimal(pid) + "\ncutecom\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
         QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
}
QByteArray QtLockFileOfAnotherHost(qint64 pid) {
  // Host, machine and boot all differ from this PC's, so the PID says nothing about a process
  // here.
  return Decimal(pid) + "\ncutecom\nbench-pc-2\nfeedc0de\nboot\n";
}
QByteArray QtLockFileOfAnEarlierBoot(qint64 pid) {
  // Host and machine are this PC's and the boot alone differs, so nothing else can make the check
  // call this lock stale.
  return Decimal(pid) + "\ncutecom\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
         QSysInfo::machineUniqueId() + "\nan-earlier-boot\n";
}
QByteArray BinaryInt(qint64 pid) {
  return Binary(static_cast<int>(pid));
}

enum class Holder { kLive, kEnded, kZombie };

pid_t PidOf(Holder holder, const Processes& processes) {
  switch (holder) {
    case Holder::kLive:
      return processes.Live();
    case Holder::kEnded:
      return processes.Ended();
    case Holder::kZombie:
      return processes.Zombie();
  }
  return -1;
}

// The content is a function and not finished bytes, because the PID is known only once the fixture
// has forked its children. As it is a plain function pointer, a lambda in a row cannot capture
// anything.
struct LockCase {
  const char* name;
  QByteArray (*content)(qint64 pid);
  Holder holder;
  LockCheck::Result result;
  bool removed;
};

class PortLockTest : public ::testing::TestWithParam<LockCase> {
 protected:
  QString Folder() const { return folder_.path(); }
  // The name the check derives from /dev/ttyUSB3. The tests pass that path as text and need no
  // such adapter.
  QString LockPath() const { return folder_.filePath(QStringLiteral("LCK..ttyUSB3")); }
  void WriteLock(const QByteArray& content) {
    QFile file(LockPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }

  QTemporaryDir folder_;
  Processes processes_;
};

TEST_P(PortLockTest, KeepsThePortWhileTheHolderLivesAndTakesOverWhenItHasEnded) {
  const qint64 pid = PidOf(GetParam().holder, processes_);
  WriteLock(GetParam().content(pid));

  const LockCheck check = commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {Folder()});

  EXPECT_EQ(check.result, GetParam().result);
  // The check itself clears a stale lock away, so the file's presence is part of its result. A
  // lock that is held or cannot be made out has to stay.
  EXPECT_EQ(QFile::exists(LockPath()), !GetParam().removed);
  if (check.result == LockCheck::Result::kHeld) {
    EXPECT_EQ(check.holder.pid, pid);
    EXPECT_EQ(check.path, LockPath());
    const QString line = commport::OpenFailureText(
        commport::LockCheckFailure(QStringLiteral("/dev/ttyUSB3"), check));
    EXPECT_TRUE(line.startsWith(QStringLiteral("cannot open /dev/ttyUSB3: held by ")))
        << line.toStdString();
    // The space after the number keeps a longer PID from passing: "process 219 " is not found in
    // "process 2197 (".
    EXPECT_TRUE(line.contains(QStringLiteral("process %1 ").arg(pid))) << line.toStdString();
    EXPECT_TRUE(line.contains(LockPath())) << line.toStdString();
  }
}

// EmptyFile and NoPid ignore the PID they are given, so their holder has no effect. They expect
// kUnknown with the file kept: a lock that names nobody is neither proof of a holder nor leave to
// delete it.
INSTANTIATE_TEST_SUITE_P(
    Commport, PortLockTest,
    ::testing::Values(
        LockCase{"FhsLive", Fhs, Holder::kLive, LockCheck::Result::kHeld, false},
        LockCase{"FhsEnded", Fhs, Holder::kEnded, LockCheck::Result::kFree, true},
        // Ended and not reaped yet: it holds no device any more.
        LockCase{"FhsZombie", Fhs, Holder::kZombie, LockCheck::Result::kFree, true},
        LockCase{"BinaryLive", BinaryInt, Holder::kLive, LockCheck::Result::kHeld, false},
        LockCase{"BinaryEnded", BinaryInt, Holder::kEnded, LockCheck::Result::kFree, true},
        LockCase{"QLockFileLive", QtLockFile, Holder::kLive, LockCheck::Result::kHeld, false},
        LockCase{"QLockFileEnded", QtLockFile, Holder::kEnded, LockCheck::Result::kFree, true},
        LockCase{"MinicomLive", Minicom, Holder::kLive, LockCheck::Result::kHeld, false},
        LockCase{"MinicomEnded", Minicom, Holder::kEnded, LockCheck::Result::kFree, true},
        // Another host's process cannot be looked at: its lock stands.
        LockCase{"QLockFileOfAnotherHostEnded", QtLockFileOfAnotherHost, Holder::kEnded,
                 LockCheck::Result::kHeld, false},
        // Made before this boot: whatever runs under that PID now is another.
        LockCase{"QLockFileOfAnEarlierBootLive", QtLockFileOfAnEarlierBoot, Holder::kLive,
                 LockCheck::Result::kFree, true},
        LockCase{"EmptyFile", [](qint64) { return QByteArray(); }, Holder::kEnded,
                 LockCheck::Result::kUnknown, false},
        LockCase{"NoPid", [](qint64) { return QByteArray("locked by me\n"); }, Holder::kEnded,
                 LockCheck::Result::kUnknown, false}),
    testsupport::CaseName());

// A TEST_F on a parameterised fixture has no row, so neither this body nor the fixture code it
// uses may call GetParam.
TEST_F(PortLockTest, AnFlockHeldLockStandsWhateverItsPidSays) {
  WriteLock(Fhs(processes_.Ended()));
  QFile held(LockPath());
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  // A flock belongs to the open file and not to the process, so it also stands against another
  // open of the same file from within this test. It lasts as long as held stays open, which has to
  // span the check.
  ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {Folder()}).result,
            LockCheck::Result::kHeld);
  EXPECT_TRUE(QFile::exists(LockPath()));
}

TEST_F(PortLockTest, EveryFolderIsLookedAtAndTheNoneFoundIsFree) {
  // The first call shows that a folder without locks gives kFree. The second lists that folder
  // before the one with the live lock, so a search that stopped at the first folder would miss it.
  QTemporaryDir empty;
  EXPECT_EQ(commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {empty.path()}).result,
            LockCheck::Result::kFree);
  WriteLock(Fhs(processes_.Live()));
  EXPECT_EQ(
      commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {empty.path(), Folder()}).result,
      LockCheck::Result::kHeld);
}

// The target names an ended process. Were the link followed, the lock would count as stale and the
// result would be kFree; kUnknown shows that the link itself was turned down.
TEST_F(PortLockTest, ALinkIsNotFollowed) {
  QFile target(folder_.filePath(QStringLiteral("elsewhere")));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write(Fhs(processes_.Ended()));
  // QFile buffers what is written; closing brings it to the file before the check could read it.
  target.close();
  ASSERT_TRUE(QFile::link(target.fileName(), LockPath()));

  const LockCheck check = commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {Folder()});
  EXPECT_EQ(check.result, LockCheck::Result::kUnknown);
  EXPECT_TRUE(QFile::exists(target.fileName()));
  EXPECT_TRUE(
      commport::OpenFailureText(commport::LockCheckFailure(QStringLiteral("/dev/ttyUSB3"), check))
          .contains(QStringLiteral("cannot be read")));
}

// No pid here means that the parser has to find no holder in the bytes.
struct ParseCase {
  const char* name;
  QByteArray bytes;
  std::optional<qint64> pid;
};

class LockFileParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LockFileParseTest, FindsThePid) {
  const std::optional<commport::LockHolder> holder = commport::ParseLockFile(GetParam().bytes);
  // With both sides agreeing on whether there is a PID, the block below may dereference both.
  ASSERT_EQ(holder.has_value(), GetParam().pid.has_value());
  if (holder) {
    EXPECT_EQ(holder->pid, *GetParam().pid);
  }
}

// "123\n" is four bytes long, just as a binary int is, and has to be read as text. 99999999999
// lies above 2147483647, the largest 32-bit int, and gives no PID rather than a cut-off one.
// Digits count only when they end at white space or at the end of the file: "21976abc" gives none.
INSTANTIATE_TEST_SUITE_P(
    Commport, LockFileParseTest,
    ::testing::Values(ParseCase{"Fhs", "     21976\n", 21976},
                      ParseCase{"FhsWithoutLineEnd", "     21976", 21976},
                      ParseCase{"Unpadded", "21976\n", 21976},
                      ParseCase{"Minicom", "     21976 minicom bench\n", 21976},
                      ParseCase{"QLockFile", "20979\nimageloader\nbench\nid\nboot\n", 20979},
                      ParseCase{"Binary", Binary(21976), 21976},
                      ParseCase{"BinaryZero", Binary(0), std::nullopt},
                      ParseCase{"Empty", "", std::nullopt},
                      ParseCase{"Zero", "         0\n", std::nullopt},
                      ParseCase{"Negative", "    -21976\n", std::nullopt},
                      ParseCase{"DigitsThenLetters", "21976abc\n", std::nullopt},
                      ParseCase{"BeyondAnyPid", "99999999999\n", std::nullopt},
                      ParseCase{"FourTextCharacters", "123\n", 123}),
    testsupport::CaseName());

TEST(LockFileText, IsTenCharactersAndALineEnd) {
  // Below /dev the folder is dropped from the name. Elsewhere the whole path stays, and its
  // leading slash becomes the underscore after the dots.
  EXPECT_EQ(commport::LockFileText(21976), QByteArray("     21976\n"));
  EXPECT_EQ(commport::LockFileName(QStringLiteral("/dev/ttyS0")), QStringLiteral("LCK..ttyS0"));
  EXPECT_EQ(commport::LockFileName(QStringLiteral("/tmp/x/com1")),
            QStringLiteral("LCK.._tmp_x_com1"));
}

// The marker keeps a missing file apart from an empty one, which would give an empty array; none
// of the locks compared here reads like it.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "(missing)";
  return file.readAll();
}

// Replaces what the file held. It is closed on return, so the content is there for whoever looks
// next. A short write counts as a failure, and the caller asserts on the result.
bool WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// --- A live holder under another name of the same device.

// The lock file names a device goes by, worked out here from the forms the
// programs write: the FHS's under /dev's name with "_" for "/", lockdev's with
// ":", and SVR4's of the node's and the device's numbers.
enum class NameForm { kOwn, kGiven, kLockdevOwn, kSvr4, kAnotherLink };

// A second name of the device below /dev, beside the link it is opened by,
// as a program given /dev/serial/by-path/... names the adapter of by-id/....
// Made by OtherNameTest, where it may.
QString AnotherLink(const testsupport::PtyDevice& device) {
  // Skips the five characters of "/dev/" and joins the rest with dashes, as the link lies directly
  // in /dev: /dev/pts/7 gives /dev/korvel-test-pts-7. The terminal's number keeps the links of
  // terminals open at the same time apart.
  return QStringLiteral("/dev/korvel-test-") + device.SlavePath().mid(5).replace('/', '-');
}

// For /dev/pts/7 the own name gives LCK..pts_7, lockdev's form LCK..pts:7 and the other link
// LCK..korvel-test-pts-7. The given path is taken whole, so its leading slash turns into an
// underscore too.
QString FileNameFor(NameForm form, const testsupport::PtyDevice& device) {
  const QString pts = device.SlavePath().mid(5);  // "pts/N"
  switch (form) {
    case NameForm::kOwn:
      return QStringLiteral("LCK..") + QString(pts).replace(QLatin1Char('/'), QLatin1Char('_'));
    case NameForm::kGiven:
      return QStringLiteral("LCK..") +
             QString(device.PortPath()).replace(QLatin1Char('/'), QLatin1Char('_'));
    case NameForm::kAnotherLink:
      return QStringLiteral("LCK..") +
             AnotherLink(device).mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    case NameForm::kLockdevOwn:
      return QStringLiteral("LCK..") + QString(pts).replace(QLatin1Char('/'), QLatin1Char(':'));
    case NameForm::kSvr4: {
      struct stat node {};
      // The first number comes from the file system that holds the node, the other two from the
      // device itself: major 136 and minor 7 end the name in .136.007. If stat fails, the empty
      // name makes filePath return the folder, where WriteFile fails and stops the test.
      if (::stat(QFile::encodeName(device.SlavePath()).constData(), &node) != 0) return {};
      char name[64];
      std::snprintf(name, sizeof name, "LK.%03u.%03u.%03u", ::major(node.st_dev),
                    ::major(node.st_rdev), ::minor(node.st_rdev));
      return QString::fromLatin1(name);
    }
  }
  return {};
}

// The name given goes without saying.
enum class TakenAs { kTheNameGiven, kTheDevicesOwnName, kAnotherLink };

// The last field is looked at only when the lock is held. Rows that expect kFree fill it with
// kTheNameGiven, and it has no effect there.
struct OtherNameCase {
  const char* name;
  NameForm form;
  Holder holder;
  LockCheck::Result result;
  // The name the reason says the holder took the device by.
  TakenAs as;
};

class OtherNameTest : public ::testing::TestWithParam<OtherNameCase> {
 protected:
  void SetUp() override {
    if (GetParam().form != NameForm::kAnotherLink) return;
    // Making a name in /dev usually takes root's rights. A skip here keeps the test body from
    // running, but the teardown still follows.
    if (!QFile::link(device_.SlavePath(), AnotherLink(device_))) {
      GTEST_SKIP() << "no name of this test's own can be made in /dev here";
    }
  }
  void TearDown() override {
    if (GetParam().form == NameForm::kAnotherLink) QFile::remove(AnotherLink(device_));
  }

  QTemporaryDir folder_;
  Processes processes_;
  // Opened by a link to it, as /dev/serial/by-id/... names an adapter.
  testsupport::PtyDevice device_;
};

TEST_P(OtherNameTest, ALockUnderAnyNameOfTheDeviceKeepsIt) {
  const OtherNameCase& row = GetParam();
  const qint64 pid = PidOf(row.holder, processes_);
  const QString lock = folder_.filePath(FileNameFor(row.form, device_));
  ASSERT_TRUE(WriteFile(lock, Fhs(pid)));

  // Identified after SetUp has made the extra link, so that the link can be found among the
  // device's names.
  const commport::PortIdentity port = commport::IdentifyPort(device_.PortPath());
  const LockCheck check = commport::CheckPortLocks(port, {folder_.path()});

  // The port was given by a link, and its identity still has to name the terminal behind it.
  EXPECT_EQ(port.own, device_.SlavePath());
  EXPECT_EQ(check.result, row.result);
  EXPECT_EQ(QFile::exists(lock), row.result != LockCheck::Result::kFree);
  if (check.result != LockCheck::Result::kHeld) return;
  EXPECT_EQ(check.holder.pid, pid);
  const QString line =
      commport::OpenFailureText(commport::LockCheckFailure(device_.PortPath(), check));
  // The bracket right after the PID makes the two forms exclude each other: "process 812 (" is not
  // part of "process 812, as /dev/pts/7 (". A needless second name therefore fails the test as
  // much as a missing one.
  QString as = QStringLiteral("process %1 (").arg(pid);
  if (row.as != TakenAs::kTheNameGiven) {
    as = QStringLiteral("process %1, as %2 (")
             .arg(pid)
             .arg(row.as == TakenAs::kAnotherLink ? AnotherLink(device_) : device_.SlavePath());
  }
  EXPECT_TRUE(line.contains(as)) << line.toStdString() << "\nwithout: " << as.toStdString();
  EXPECT_TRUE(line.contains(lock)) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Commport, OtherNameTest,
                         ::testing::Values(OtherNameCase{.name = "OwnNameLive",
                                                         .form = NameForm::kOwn,
                                                         .holder = Holder::kLive,
                                                         .result = LockCheck::Result::kHeld,
                                                         .as = TakenAs::kTheDevicesOwnName},
                                           OtherNameCase{.name = "GivenNameLive",
                                                         .form = NameForm::kGiven,
                                                         .holder = Holder::kLive,
                                                         .result = LockCheck::Result::kHeld,
                                                         .as = TakenAs::kTheNameGiven},
                                           OtherNameCase{.name = "LockdevNameLive",
                                                         .form = NameForm::kLockdevOwn,
                                                         .holder = Holder::kLive,
                                                         .result = LockCheck::Result::kHeld,
                                                         .as = TakenAs::kTheDevicesOwnName},
                                           OtherNameCase{.name = "AnotherLinksNameLive",
                                                         .form = NameForm::kAnotherLink,
                                                         .holder = Holder::kLive,
                                                         .result = LockCheck::Result::kHeld,
                                                         .as = TakenAs::kAnotherLink},
                                           OtherNameCase{.name = "Svr4Live",
                                                         .form = NameForm::kSvr4,
                                                         .holder = Holder::kLive,
                                                         .result = LockCheck::Result::kHeld,
                                                         .as = TakenAs::kTheDevicesOwnName},
                                           // The stale rules are the same under every name.
                                           OtherNameCase{.name = "OwnNameEnded",
                                                         .form = NameForm::kOwn,
                                                         .holder = Holder::kEnded,
                                                         .result = LockCheck::Result::kFree,
                                                         .as = TakenAs::kTheNameGiven},
                                           OtherNameCase{.name = "AnotherLinksNameEnded",
                                                         .form = NameForm::kAnotherLink,
                                                         .holder = Holder::kEnded,
                                                         .result = LockCheck::Result::kFree,
                                                         .as = TakenAs::kTheNameGiven},
                                           OtherNameCase{.name = "Svr4Ended",
                                                         .form = NameForm::kSvr4,
                                                         .holder = Holder::kEnded,
                                                         .result = LockCheck::Result::kFree,
                                                         .as = TakenAs::kTheNameGiven}),
                         testsupport::CaseName());

// --- Our own lock.

class OwnLockTest : public ::testing::Test {
 protected:
  // Our lock is expected under the device's own name, whichever name the port was opened by.
  QString OwnPath() const { return folder_.filePath(FileNameFor(NameForm::kOwn, device_)); }

  QTemporaryDir folder_;
  Processes processes_;
  testsupport::PtyDevice device_;
};

TEST_F(OwnLockTest, IsThePidInTheFhsFormUnderTheDevicesOwnNameUntilReleased) {
  const commport::PortIdentity port = commport::IdentifyPort(device_.PortPath());
  commport::PortLock lock;
  ASSERT_EQ(lock.Take(port, {folder_.path()}).result, LockCheck::Result::kFree);

  EXPECT_EQ(lock.Path(), OwnPath());
  EXPECT_EQ(ReadFile(OwnPath()), commport::LockFileText(::getpid()));
  // No other file is left in the folder.
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{FileNameFor(NameForm::kOwn, device_)});
  // Seen as held under the device's other name too.
  const LockCheck check =
      commport::CheckPortLocks(commport::IdentifyPort(device_.SlavePath()), {folder_.path()});
  // The check makes no exception for the process that asks: a lock with our own PID is held like
  // another's. Code that checks again after taking its lock will meet itself.
  EXPECT_EQ(check.result, LockCheck::Result::kHeld);
  EXPECT_EQ(check.holder.pid, ::getpid());

  lock.Release();
  EXPECT_FALSE(QFile::exists(OwnPath()));
}

TEST_F(OwnLockTest, IsNotMadeBesideAnotherProgramsLiveLock) {
  // The rival's lock is under the name the port is given by, while ours would go under the
  // device's own. The two files would not collide, so only a check of both names keeps ours from
  // being made.
  const QString minicom = folder_.filePath(FileNameFor(NameForm::kGiven, device_));
  ASSERT_TRUE(WriteFile(minicom, Minicom(processes_.Live())));
  commport::PortLock lock;

  const LockCheck check = lock.Take(commport::IdentifyPort(device_.PortPath()), {folder_.path()});

  EXPECT_EQ(check.result, LockCheck::Result::kHeld);
  EXPECT_EQ(check.holder.pid, processes_.Live());
  // An empty path is how a lock tells that it holds nothing.
  EXPECT_TRUE(lock.Path().isEmpty());
  EXPECT_FALSE(QFile::exists(OwnPath()));
  EXPECT_EQ(ReadFile(minicom), Minicom(processes_.Live()));
}

TEST_F(OwnLockTest, ReleaseLeavesALockThatIsNoLongerOurs) {
  commport::PortLock lock;
  ASSERT_EQ(lock.Take(commport::IdentifyPort(device_.PortPath()), {folder_.path()}).result,
            LockCheck::Result::kFree);
  // Someone removed ours and another program locked the port since.
  ASSERT_TRUE(QFile::remove(OwnPath()));
  // The rival's file has the very name ours had. Release therefore cannot go by the path it
  // remembers; it has to see that the file is no longer the one it made.
  ASSERT_TRUE(WriteFile(OwnPath(), Fhs(processes_.Live())));

  lock.Release();

  EXPECT_EQ(ReadFile(OwnPath()), Fhs(processes_.Live()));
}

// korvel-flash takes the locks of its ports from a thread each, at once:
// each lock is made in the first folder, and each goes with its port.
TEST(LocksOfOneProcess, TakenAtOnceEachLandInTheFirstFolderAndGoWhenReleased) {
  QTemporaryDir first;
  QTemporaryDir second;
  constexpr int kPorts = 8;
  constexpr int kRounds = 100;
  // Counted in atomics because eight threads add to them, 800 attempts in all, and compared once
  // the threads are done.
  std::atomic<int> elsewhere{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> ports;
  for (int i = 0; i < kPorts; ++i) {
    // The number is captured by value: the loop goes on changing i while the threads run. Each
    // thread thus has a port of its own, and no attempt has a rival for its name.
    ports.emplace_back([&, i] {
      const commport::PortIdentity port =
          commport::IdentifyPort(QStringLiteral("/dev/ttyUSB%1").arg(i));
      for (int round = 0; round < kRounds; ++round) {
        // Release is not called here: the destructor has to give the lock back at the end of each
        // round. A lock left behind would bear this live process's PID, and the next round would
        // be refused.
        commport::PortLock lock;
        if (lock.Take(port, {first.path(), second.path()}).result != LockCheck::Result::kFree) {
          ++refused;
        } else if (!lock.Path().startsWith(first.path() + QLatin1Char('/'))) {
          // The slash in the comparison above keeps a folder whose name merely begins like the
          // first from counting as the first.
          ++elsewhere;
        }
      }
    });
  }
  // The threads refer to the folders and counters of this function, so they have to end before
  // those are read or destroyed.
  for (std::thread& port : ports) port.join();

  EXPECT_EQ(refused, 0);
  EXPECT_EQ(elsewhere, 0);
  // Hidden entries are listed as well, so a leftover helper file with a leading dot would show.
  const auto left = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
  EXPECT_EQ(QDir(first.path()).entryList(left), QStringList());
  EXPECT_EQ(QDir(second.path()).entryList(left), QStringList());
}

// --- A lock of another user's live process, seen by an ordinary user: the
// system refuses to signal it (EPERM), which is no sign of its end.

TEST(LockOfAnotherUser, IsKeptWhenTheToolIsNoRoot) {
  if (testsupport::RanAsUnprivilegedUser()) return;
  // Process 1 lives for as long as the system does, and is root's.
  struct stat init {};
  ASSERT_EQ(::stat("/proc/1", &init), 0);
  // If process 1 belongs to this user, signalling it is not refused and the case cannot arise, as
  // in a container run without root.
  if (init.st_uid == ::geteuid()) GTEST_SKIP() << "process 1 is this user's here";
  QTemporaryDir folder;
  const QString lock = folder.filePath(QStringLiteral("LCK..ttyUSB3"));
  ASSERT_TRUE(WriteFile(lock, Fhs(1)));

  const LockCheck check = commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {folder.path()});

  EXPECT_EQ(check.result, LockCheck::Result::kHeld);
  EXPECT_EQ(check.holder.pid, 1);
  EXPECT_EQ(ReadFile(lock), Fhs(1));
}

// --- A new holder's lock, written at the worst moment: between the check of
// the lock that stood there and what the tool does to that name next.

enum class Moment {
  kAtRemoval,  // the stale lock read, the new one put in its place before it goes
  kAtOwnLock,  // the port found free, the new lock made before ours
};

// The removal moment needs a stale lock to begin with, since without one there is nothing to
// remove and the new holder would not arrive.
struct RaceCase {
  const char* name;
  Moment moment;
  bool stale_lock_first;
};

// Puts the new holder's lock in place just before the first call of the
// moment's kind goes to the system.
class NewHolderArrives : public commport::LockFileCalls {
 public:
  NewHolderArrives(Moment moment, QString lock, QByteArray content)
      : moment_(moment), lock_(std::move(lock)), content_(std::move(content)) {}

  // Renaming and unlinking both count as the removal, so the test does not depend on which of them
  // the tool uses first to get the stale lock out of the way.
  int Rename(const char* from, const char* to) override {
    if (moment_ == Moment::kAtRemoval) Arrive();
    return LockFileCalls::Rename(from, to);
  }
  int Unlink(const char* path) override {
    if (moment_ == Moment::kAtRemoval) Arrive();
    return LockFileCalls::Unlink(path);
  }
  // Link fails when the new name exists, unlike rename, which replaces it. With the rival's lock
  // put there just before, the real call meets a taken name.
  int Link(const char* from, const char* to) override {
    if (moment_ == Moment::kAtOwnLock) Arrive();
    return LockFileCalls::Link(from, to);
  }

  bool Arrived() const { return arrived_; }

 private:
  // As a program that took the stale lock for stale: written under a name of
  // its own and renamed over the lock.
  void Arrive() {
    // The rival comes once. If it came again at a later call, it would put back a lock that the
    // tool had wrongly removed and so hide the loss.
    if (arrived_) return;
    arrived_ = true;
    const QString scratch = lock_ + QStringLiteral(".new");
    // The rename swaps the finished file in at one stroke, so the tool cannot read a half-written
    // lock. Both names are in one folder and thus on one file system, which rename needs.
    if (WriteFile(scratch, content_)) {
      ::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(lock_).constData());
    }
  }

  Moment moment_;
  QString lock_;
  QByteArray content_;
  bool arrived_ = false;
};

class LockRaceTest : public ::testing::TestWithParam<RaceCase> {
 protected:
  QTemporaryDir folder_;
  Processes processes_;
};

TEST_P(LockRaceTest, TheNewHoldersLockIsKept) {
  const RaceCase& row = GetParam();
  const QString lock = folder_.filePath(QStringLiteral("LCK..ttyUSB3"));
  if (row.stale_lock_first) {
    // The ended holder makes this lock stale, so Take has to clear it before it can make its own;
    // the rival then comes during that removal or just after it, by the row's moment.
    ASSERT_TRUE(WriteFile(lock, Fhs(processes_.Ended())));
  }
  NewHolderArrives calls(row.moment, lock, Fhs(processes_.Live()));
  commport::PortLock ours;

  const LockCheck check =
      ours.Take(commport::IdentifyPort(QStringLiteral("/dev/ttyUSB3")), {folder_.path()}, calls);

  // Without the arrival there was no race, and the checks below would say nothing about one.
  ASSERT_TRUE(calls.Arrived());
  EXPECT_EQ(check.result, LockCheck::Result::kHeld);
  EXPECT_EQ(check.holder.pid, processes_.Live());
  EXPECT_TRUE(ours.Path().isEmpty());
  // The PID reported could have been read before the lock was lost, so the file itself is compared
  // as well.
  EXPECT_EQ(ReadFile(lock), Fhs(processes_.Live()));
  // Nothing of ours is left beside it.
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("LCK..ttyUSB3")});
}

INSTANTIATE_TEST_SUITE_P(Commport, LockRaceTest,
                         ::testing::Values(RaceCase{.name = "AtTheStaleLocksRemoval",
                                                    .moment = Moment::kAtRemoval,
                                                    .stale_lock_first = true},
                                           RaceCase{.name = "BeforeOurLock",
                                                    .moment = Moment::kAtOwnLock,
                                                    .stale_lock_first = false},
                                           RaceCase{.name = "BeforeOurLockAfterAStaleOne",
                                                    .moment = Moment::kAtOwnLock,
                                                    .stale_lock_first = true}),
                         testsupport::CaseName());

// --- The flock of a device, told by its holder.

TEST(FlockHolder, IsTheProcessThatHoldsIt) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("node"));
  ASSERT_TRUE(WriteFile(path, "x"));
  // The pipe tells the parent when the child has the flock; asking earlier could find no holder
  // yet.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    // The child writes its byte only after the flock succeeded, then pauses with the file open,
    // which keeps the lock in place until it is killed.
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(ready[1], "y", 1) == 1) ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char got = 0;
  // The parent has closed its own writing end, so a child that fails and exits makes this read
  // return 0 instead of blocking for good.
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::close(ready[0]);
  struct stat node {};
  // The holder is looked up by the file's stat data and not by its path.
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &node), 0);

  // Asked while the child still holds the lock. The child is then killed and reaped before the
  // result is checked, so that a failed assertion leaves no paused process behind.
  const std::optional<qint64> pid = commport::FlockHolder(node);

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(*pid, holder);
  // The child's end closed its file and with it dropped the flock, so the same node now has no
  // holder.
  EXPECT_FALSE(commport::FlockHolder(node).has_value());
}

}  // namespace
}  // namespace commporttest
