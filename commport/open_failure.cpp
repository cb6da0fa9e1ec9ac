#include "commport/open_failure.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace commport {

namespace {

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

}  // namespace

OpenFailureKind ClassifyOpenFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    // A node whose hardware is not there: a ttyS without its UART, an
    // adapter pulled while its node stays.
    case ENXIO:
    case ENODEV:
      return OpenFailureKind::kNoSuchDevice;
    case EACCES:
      return OpenFailureKind::kPermissionDenied;
    // Another program opened it for itself alone (TIOCEXCL).
    case EBUSY:
      return OpenFailureKind::kHeldByAnotherProgram;
    case EISDIR:
      return OpenFailureKind::kNotASerialDevice;
    default:
      return OpenFailureKind::kOther;
  }
}

QString OpenFailureText(const OpenFailure& failure) {
  const QString start = QStringLiteral("cannot open %1: ").arg(failure.device);
  switch (failure.kind) {
    case OpenFailureKind::kNoSuchDevice:
      return start + QStringLiteral("no such device (is the adapter plugged in?)");
    case OpenFailureKind::kPermissionDenied:
      return start + QStringLiteral("permission denied (%1)").arg(PermissionAdvice(failure.device));
    case OpenFailureKind::kHeldByAnotherProgram:
      // No lock file named a holder: a program that opened the port for
      // itself alone without one.
      return start +
             (failure.holder.isEmpty()
                  ? QStringLiteral("held by another program, which opened it for itself alone")
                  : QStringLiteral("held by %1").arg(failure.holder));
    case OpenFailureKind::kNotASerialDevice:
      return start + (failure.detail.isEmpty()
                          ? QStringLiteral("not a serial device")
                          : QStringLiteral("not a serial device (%1)").arg(failure.detail));
    case OpenFailureKind::kBusy:
    case OpenFailureKind::kOther:
      break;
  }
  return start + failure.detail;
}

}  // namespace commport
