#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace commport {

// The UUCP lock files of a serial port, "LCK.." and the port's name, as the
// programs on Linux keep them in /var/lock and the other folders QSerialPort
// looks in. The port is left alone while a live process holds a lock on it;
// a lock left by a process that has ended on this host is removed.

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

// As QSerialPort names the file: "/dev/" dropped, every other "/" as "_".
QString LockFileName(const QString& device);

// Where lock files are kept, in the order QSerialPort picks its folder.
QStringList LockFolders();

struct LockCheck {
  enum class Result {
    kFree,       // no lock, or only stale ones, which are gone now
    kHeld,       // a live process holds it, or one on another host
    kStaleKept,  // left by a process that has ended, and we may not remove it
    kUnknown,    // no process can be told from it: unreadable, or of no known form
  };
  Result result = Result::kFree;
  QString path;
  LockHolder holder;
  // The holder's program, where this host knows it.
  QString program;
  // The system's word, where reading or removing the file failed.
  QString problem;
};

// Looks at the lock file of `device` in each of `folders`, removes the stale
// ones and tells of the first that keeps the port.
LockCheck CheckPortLocks(const QString& device, const QStringList& folders = LockFolders());

// The operator's line for a check that keeps the port: the device, the lock
// and its holder, and what to do.
QString DescribeLockCheck(const QString& device, const LockCheck& check);

// QSerialPort's own lock on `device`, made as it opened the port, put in the
// FHS's form, so that programs that read only that form see who holds the
// port. QSerialPort keeps holding and removing the file as before. False when
// the file is not this process's lock.
bool RewriteOwnLock(const QString& device, const QStringList& folders = LockFolders());

}  // namespace commport
