#include "commport/open_failure.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace commport {

namespace {

#ifdef Q_OS_UNIX

// What lets this user open the device: joining the group that owns it, where
// that group may read and write it, as "dialout" may a serial port.
QString PermissionAdvice(const QString& device) {
  QString group_name = QStringLiteral("dialout");
  bool joinable = true;
  struct stat info {};
  if (::stat(QFile::encodeName(device).constData(), &info) == 0) {
    const group* owner = ::getgrgid(info.st_gid);
    group_name =
        owner != nullptr ? QString::fromLocal8Bit(owner->gr_name) : QString::number(info.st_gid);
    // Root's group is no group to join for a port.
    joinable = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && info.st_gid != 0;
  }
  if (!joinable) {
    return QStringLiteral("its group '%1' may not use it either: ask the PC's administrator")
        .arg(group_name);
  }
  return QStringLiteral("join the group '%1': sudo usermod -aG %1 $USER, then log in again")
      .arg(group_name);
}

#endif

}  // namespace

OpenFailureKind ClassifyOpenFailure(const QString& device, QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return OpenFailureKind::kNoSuchDevice;
    case QSerialPort::OpenError:
      return OpenFailureKind::kHeldByAnotherProgram;
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
      // QSerialPort says the same for a device we may not use, for a lock
      // file another program holds and for an exclusive open elsewhere.
      if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        return OpenFailureKind::kPermissionDenied;
      }
#else
      Q_UNUSED(device);
#endif
      return OpenFailureKind::kHeldByAnotherProgram;
    default:
      return OpenFailureKind::kOther;
  }
}

QString DescribeOpenFailure(const QString& device, OpenFailureKind kind,
                            const QString& system_message) {
  const QString start = QStringLiteral("cannot open %1: ").arg(device);
  switch (kind) {
    case OpenFailureKind::kNoSuchDevice:
      return start + QStringLiteral(
                         "no such device (is the adapter plugged in?); trying again every second");
    case OpenFailureKind::kPermissionDenied:
#ifdef Q_OS_UNIX
      return start + QStringLiteral("permission denied (%1)").arg(PermissionAdvice(device));
#else
      return start + QStringLiteral("permission denied");
#endif
    case OpenFailureKind::kHeldByAnotherProgram:
      // Lock files are looked at before the open (port_lock.h): what is left
      // is a program that opened the port for itself alone without one.
      return start + QStringLiteral(
                         "held by another program, which opened it for itself alone; it is taken "
                         "once that program lets it go");
    case OpenFailureKind::kOther:
      break;
  }
  return start + system_message;
}

}  // namespace commport
