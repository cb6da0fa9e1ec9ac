/*
 * Tests how lock files for serial ports are read, judged, cleared and rewritten. The parameterized
 * cases write a lock in a temporary folder under the PID of a live or an ended child process, then
 * check the verdict and whether the file is still there. Parsing is tested apart from that, on
 * bytes alone. The OwnLock tests work in the real /var/lock with a pseudo-terminal, so they skip
 * where that folder cannot be read and written, and must leave no file behind.
 */
#include "commport/port_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSerialPort>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

#include "tests/support/case_name.h"
#include "tests/support/pty_device.h"
#include "tests/support/qt_print.h"

namespace commporttest {
namespace {

using commport::LockCheck;
using testsupport::PrintTo;

// A process that runs until the test ends it, and one that has ended.
class Processes {
 public:
  // Both children leave through _exit, so neither runs the test program's exit handlers or goes on
  // into the tests. The second is waited for at once: until it is reaped, an ended process keeps
  // its PID as a zombie and would still seem to exist.
  Processes() {
    live_ = ::fork();
    if (live_ == 0) {
      ::pause();
      ::_exit(0);
    }
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    ended_ = ended;
  }
  // The live child sleeps in pause() until a signal comes, so it has to be killed, then reaped so
  // that no zombie stays behind.
  ~Processes() {
    ::kill(live_, SIGKILL);
    ::waitpid(live_, nullptr, 0);
  }
  // A copy would kill and wait for the same child a second time.
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;

  pid_t Live() const { return live_; }
  pid_t Ended() const { return ended_; }

 private:
  pid_t live_ = -1;
  pid_t ended_ = -1;
};

// The int's bytes as they lie in memory: 21976 is 0x55D8, so D8 55 00 00 on a little-endian
// machine.
QByteArray Binary(int pid) {
  return {reinterpret_cast<const char*>(&pid), static_cast<qsizetype>(sizeof pid)};
}

QByteArray Decimal(qint64 pid) {
  return QByteArray::number(pid);
}

// The lock formats in use on Linux, each for a given PID.
QByteArray Fhs(qint64 pid) {
  return Decimal(pid).rightJustified(10, ' ') + '\n';
}
// The PID is padded to ten characters, so 21976 gets five spaces in front; the program and user
// follow on the same line.
QByteArray Minicom(qint64 pid) {
  return Decimal(pid).rightJustified(10, ' ') + " minicom bench\n";
}
// Five lines: PID, program, host name, machine ID and boot ID. The last three are taken from this
// machine, so the PID can be looked up here.
QByteArray QtLockFile(qint64 pid) {
  return Decimal(pid) + "\ncutecom\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
         QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
}
QByteArray QtLockFileOfAnotherHost(qint64 pid) {
  return Decimal(pid) + "\ncutecom\nbench-pc-2\nfeedc0de\nboot\n";
}
// Differs from QtLockFile in the boot ID alone, so that line must decide the verdict.
QByteArray QtLockFileOfAnEarlierBoot(qint64 pid) {
  return Decimal(pid) + "\ncutecom\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
         QSysInfo::machineUniqueId() + "\nan-earlier-boot\n";
}
QByteArray BinaryInt(qint64 pid) {
  return Binary(static_cast<int>(pid));
}

enum class Holder { kLive, kEnded };

// The content is a function because the PID is known only once the fixture has started its
// processes, long after the rows are made.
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
  QString LockPath() const { return folder_.filePath(QStringLiteral("LCK..ttyUSB3")); }
  // The file is flushed and closed when it goes out of scope, so a check made after this call sees
  // the whole content.
  void WriteLock(const QByteArray& content) {
    QFile file(LockPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
  }

  QTemporaryDir folder_;
  Processes processes_;
};

TEST_P(PortLockTest, KeepsThePortWhileTheHolderLivesAndTakesOverWhenItHasEnded) {
  const qint64 pid = GetParam().holder == Holder::kLive ? processes_.Live() : processes_.Ended();
  WriteLock(GetParam().content(pid));

  // The check itself deletes a lock whose holder has ended, which is why the file's existence is
  // tested afterwards.
  const LockCheck check = commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {Folder()});

  EXPECT_EQ(check.result, GetParam().result);
  EXPECT_EQ(QFile::exists(LockPath()), !GetParam().removed);
  if (check.result == LockCheck::Result::kHeld) {
    EXPECT_EQ(check.holder.pid, pid);
    EXPECT_EQ(check.path, LockPath());
    const QString line = commport::DescribeLockCheck(QStringLiteral("/dev/ttyUSB3"), check);
    EXPECT_TRUE(line.startsWith(QStringLiteral("cannot open /dev/ttyUSB3: held by ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("process %1 ").arg(pid))) << line.toStdString();
    EXPECT_TRUE(line.contains(LockPath())) << line.toStdString();
  }
}

// A verdict of kFree goes with removal of the file. Content without a PID gives kUnknown and the
// file stays, since nothing shows that its holder has ended.
INSTANTIATE_TEST_SUITE_P(
    Commport, PortLockTest,
    ::testing::Values(
        LockCase{"FhsLive", Fhs, Holder::kLive, LockCheck::Result::kHeld, false},
        LockCase{"FhsEnded", Fhs, Holder::kEnded, LockCheck::Result::kFree, true},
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

// The PID has ended, so by its content alone this lock would be removed, as in the FhsEnded row.
// The flock belongs to this open of the file, so it conflicts with another open even in the same
// process; held must stay open until the checks are done.
TEST_F(PortLockTest, AnFlockHeldLockStandsWhateverItsPidSays) {
  WriteLock(Fhs(processes_.Ended()));
  QFile held(LockPath());
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {Folder()}).result,
            LockCheck::Result::kHeld);
  EXPECT_TRUE(QFile::exists(LockPath()));
}

// The lock lies in the second folder, so a search that stopped after the empty first one would
// report kFree.
TEST_F(PortLockTest, EveryFolderIsLookedAtAndTheNoneFoundIsFree) {
  QTemporaryDir empty;
  EXPECT_EQ(commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {empty.path()}).result,
            LockCheck::Result::kFree);
  WriteLock(Fhs(processes_.Live()));
  EXPECT_EQ(
      commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {empty.path(), Folder()}).result,
      LockCheck::Result::kHeld);
}

// The target names an ended process, so following the link would make the lock look stale. Instead
// the verdict is kUnknown and the target is left alone.
TEST_F(PortLockTest, ALinkIsNotFollowed) {
  QFile target(folder_.filePath(QStringLiteral("elsewhere")));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write(Fhs(processes_.Ended()));
  target.close();
  ASSERT_TRUE(QFile::link(target.fileName(), LockPath()));

  const LockCheck check = commport::CheckPortLocks(QStringLiteral("/dev/ttyUSB3"), {Folder()});
  EXPECT_EQ(check.result, LockCheck::Result::kUnknown);
  EXPECT_TRUE(QFile::exists(target.fileName()));
  EXPECT_TRUE(commport::DescribeLockCheck(QStringLiteral("/dev/ttyUSB3"), check)
                  .contains(QStringLiteral("cannot be read")));
}

struct ParseCase {
  const char* name;
  QByteArray bytes;
  std::optional<qint64> pid;
};

class LockFileParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LockFileParseTest, FindsThePid) {
  const std::optional<commport::LockHolder> holder = commport::ParseLockFile(GetParam().bytes);
  // Stops the test on a mismatch, so the expected PID below is read only when there is one.
  ASSERT_EQ(holder.has_value(), GetParam().pid.has_value());
  if (holder) {
    EXPECT_EQ(holder->pid, *GetParam().pid);
  }
}

// Four bytes can be text or a binary int: "123\n" read as a little-endian int would be 171127345,
// yet 123 is expected. Text after the PID is accepted behind a space, as in Minicom's form, but
// not joined to the digits, and 99999999999 does not fit a 32-bit PID.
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

// The name drops a leading /dev/; in any other path each slash becomes an underscore, so
// /tmp/x/com1 gives _tmp_x_com1 after the prefix.
TEST(LockFileText, IsTenCharactersAndALineEnd) {
  EXPECT_EQ(commport::LockFileText(21976), QByteArray("     21976\n"));
  EXPECT_EQ(commport::LockFileName(QStringLiteral("/dev/ttyS0")), QStringLiteral("LCK..ttyS0"));
  EXPECT_EQ(commport::LockFileName(QStringLiteral("/tmp/x/com1")),
            QStringLiteral("LCK.._tmp_x_com1"));
}

// QSerialPort's own lock, as it makes it, rewritten: one file, in the FHS's
// form, still held and removed by QSerialPort.
TEST(OwnLock, IsQSerialPortsFileInTheFhsForm) {
  if (::access("/var/lock", R_OK | W_OK) != 0) GTEST_SKIP() << "QSerialPort locks elsewhere here";
  testsupport::PtyDevice device;
  QSerialPort port;
  port.setPortName(device.PortPath());
  // Shows that no older lock is in the way, so the one found later comes from the open below.
  ASSERT_EQ(commport::CheckPortLocks(device.PortPath()).result, LockCheck::Result::kFree);
  ASSERT_TRUE(port.open(QIODevice::ReadWrite));

  // Must follow the open, which is what creates the lock file to be rewritten.
  ASSERT_TRUE(commport::RewriteOwnLock(device.PortPath()));

  const QString path = QStringLiteral("/var/lock/") + commport::LockFileName(device.PortPath());
  QFile lock(path);
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly)) << path.toStdString();
  EXPECT_EQ(lock.readAll(), commport::LockFileText(::getpid()));
  const LockCheck check = commport::CheckPortLocks(device.PortPath());
  EXPECT_EQ(check.result, LockCheck::Result::kHeld);
  EXPECT_EQ(check.holder.pid, ::getpid());
  // A second open being refused shows that QSerialPort still honours the lock after its content
  // has changed.
  QSerialPort second;
  second.setPortName(device.PortPath());
  EXPECT_FALSE(second.open(QIODevice::ReadWrite));

  // QSerialPort must still be able to remove the rewritten file, or each close would leave a lock
  // behind.
  port.close();
  EXPECT_FALSE(QFile::exists(path));
}

TEST(OwnLock, AnotherProcesssLockIsNotRewritten) {
  if (::access("/var/lock", R_OK | W_OK) != 0) GTEST_SKIP() << "QSerialPort locks elsewhere here";
  testsupport::PtyDevice device;
  // Supplies a live PID that is not this process's own.
  Processes processes;
  const QString path = QStringLiteral("/var/lock/") + commport::LockFileName(device.PortPath());
  QFile lock(path);
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly)) << path.toStdString();
  lock.write(Minicom(processes.Live()));
  lock.close();

  EXPECT_FALSE(commport::RewriteOwnLock(device.PortPath()));
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
  // Compared byte for byte, so a refusal that had already altered the file would be noticed.
  EXPECT_EQ(lock.readAll(), Minicom(processes.Live()));
  // The folder is shared and outlives the test, so the file has to be removed by hand.
  lock.remove();
}

}  // namespace
}  // namespace commporttest
