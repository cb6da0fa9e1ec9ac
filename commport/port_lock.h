#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "commport/open_failure.h"

namespace commport {

// The UUCP lock files of a serial port, as the programs on Linux keep them in
// /var/lock and the other folders they use: "LCK.." and the device's name
// (FHS), or "LK." and its numbers (SVR4, lockdev). A device goes by many
// names (/dev/serial/by-id/... links to /dev/ttyUSB0), so its locks are
// looked for under each of them. The port is left alone while a live process
// holds a lock on it; a lock left by a process that has ended on this host is
// removed.

// What a lock file says of its holder.
struct LockHolder {
  qint64 pid = 0;
  // QLockFile's lines after the PID: the host name and the machine and boot
  // ids. The other formats name no host: their holder is on this one.
  QString host;
  QByteArray host_id;
  QByteArray boot_id;
};

// The formats in use: a decimal PID first, however padded and whatever
// follows it (ten characters and LF as the FHS gives them, minicom's "PID
// minicom user", QLockFile's PID, program, host and ids on lines of their
// own), or a binary int and nothing else. Nothing for any other content, an
// empty file among them, or a PID no process can have.
std::optional<LockHolder> ParseLockFile(QByteArrayView bytes);

// Ours, in the FHS's form: the PID right-aligned in ten characters, and LF.
QByteArray LockFileText(qint64 pid);

// The FHS name for `device`: "/dev/" dropped, every other "/" as "_".
QString LockFileName(const QString& device);

// Where lock files are kept; ours goes into the first that takes it.
QStringList LockFolders();

// A device and the names its locks may stand under.
struct PortIdentity {
  // As the operator named it.
  QString given;
  // The device's own node, the name given with every link resolved; the name
  // given where it leads nowhere.
  QString own;
  // The device's number, and the file systems its nodes were found on: the
  // SVR4 name holds both. Empty where the name leads to no character device.
  std::optional<dev_t> device;
  std::vector<dev_t> node_file_systems;
};

// Resolves `given` to the device it names. `opened` is what fstat() said of
// the descriptor opened by that name: the device is taken from it, and a
// resolved name that leads elsewhere by now is not taken for its own.
PortIdentity IdentifyPort(const QString& given, const struct stat* opened = nullptr);

// A lock file's name and the name of the device it stands for.
struct LockName {
  QString file;
  QString device;
};

// Every lock file name that can hold `port`, ours (the own name's FHS form)
// first: the own name's, the given name's, lockdev's spelling of each (":"
// for "/" below /dev) and the SVR4 form "LK.%03u.%03u.%03u" of the node's
// file system's major number and the device's major and minor numbers.
std::vector<LockName> LockFileNames(const PortIdentity& port);

// What the lock code does to lock files by name, each as the system call it
// is named after, so that a test can change a file at the worst moment.
class LockFileCalls {
 public:
  virtual ~LockFileCalls() = default;
  virtual int Rename(const char* from, const char* to);
  // renameat2() with RENAME_NOREPLACE: fails with EEXIST instead.
  virtual int RenameNoReplace(const char* from, const char* to);
  virtual int Link(const char* from, const char* to);
  virtual int Unlink(const char* path);
};

// The system's calls.
LockFileCalls& SystemLockFileCalls();

struct LockCheck {
  enum class Result {
    kFree,       // no lock, or only stale ones, which are gone now
    kHeld,       // a live process holds it, or one on another host
    kStaleKept,  // left by a process that has ended, and we may not remove it
    kUnknown,    // no process can be told from it: unreadable, or of no known form
  };
  Result result = Result::kFree;
  QString path;
  // The device name the lock file stands for.
  QString device;
  LockHolder holder;
  // The holder's program, where this host knows it.
  QString program;
  // The system's word, where reading or removing the file failed.
  QString problem;
};

// Looks at every lock file of `port` in each of `folders`, those of
// LockFileNames first and then any other "LCK.." whose name leads to the
// same device; removes the stale ones and tells of the first that keeps the
// port.
LockCheck CheckPortLocks(const PortIdentity& port, const QStringList& folders = LockFolders(),
                         LockFileCalls& calls = SystemLockFileCalls());
// The same for the device `device` names, resolved first.
LockCheck CheckPortLocks(const QString& device, const QStringList& folders = LockFolders());

// Why a check that keeps the port keeps it: the lock and its holder, or what
// to do about a lock that names none. `device` is the name given.
OpenFailure LockCheckFailure(const QString& device, const LockCheck& check);

// The process that holds an flock on the file `node` (fstat's or stat's),
// as /proc/locks tells it; nothing where none does or it cannot be read.
std::optional<qint64> FlockHolder(const struct stat& node);
// The name the system gives a live process of this host; empty when unknown.
QString ProgramOf(qint64 pid);

// This process's lock on a port, under the device's own name in the FHS
// form, made only where no live lock of another stands; removed by Release
// or when it goes, and only while the file is still the one it made.
class PortLock {
 public:
  PortLock() = default;
  ~PortLock() { Release(); }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Makes the lock file in the first of `folders` that lets it be made.
  // kFree once made, or where no folder lets one be made (the port is
  // then guarded by its flock alone); otherwise the lock that keeps the
  // port, as CheckPortLocks tells it.
  LockCheck Take(const PortIdentity& port, const QStringList& folders = LockFolders(),
                 LockFileCalls& calls = SystemLockFileCalls());
  void Release();
  // Empty while none is held.
  const QString& Path() const { return path_; }

 private:
  QString path_;
  dev_t file_system_ = 0;
  ino_t inode_ = 0;
};

}  // namespace commport
