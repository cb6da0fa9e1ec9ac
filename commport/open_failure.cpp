#include "commport/open_failure.h"

#include <QFileInfo>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace commport {

namespace {

#ifdef Q_OS_UNIX

// The group that may use the device; serial ports belong to "dialout".
QString DeviceGroup(const QString& device) {
  struct stat info {};
  if (::stat(QFile::encodeName(device).constData(), &info) == 0) {
    if (const group* owner = ::getgrgid(info.st_gid)) {
      const QString name = QString::fromLocal8Bit(owner->gr_name);
      if (name != QLatin1String("root")) return name;
    }
  }
  return QStringLiteral("dialout");
}

// The UUCP lock file of the port, named as QSerialPort names it, and the
// program it names where it can be read.
QString LockHolder(const QString& device) {
  QString port = device;
  if (port.startsWith(QLatin1String("/dev/"))) port.remove(0, 5);
  port.replace(QLatin1Char('/'), QLatin1Char('_'));
  for (const char* folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
    const QString path = QLatin1String(folder) + QStringLiteral("/LCK..") + port;
    if (!QFileInfo::exists(path)) continue;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!QLockFile(path).getLockInfo(&pid, &host, &application)) return path;
    if (application.isEmpty()) return QStringLiteral("%1 of process %2").arg(path).arg(pid);
    return QStringLiteral("%1 of %2, process %3").arg(path, application).arg(pid);
  }
  return {};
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
      return start + QStringLiteral(
                         "permission denied (join the group '%1': sudo adduser $USER %1, then log "
                         "in again)")
                         .arg(DeviceGroup(device));
#else
      return start + QStringLiteral("permission denied");
#endif
    case OpenFailureKind::kHeldByAnotherProgram: {
      QString holder;
#ifdef Q_OS_UNIX
      holder = LockHolder(device);
#endif
      return start + QStringLiteral(
                         "held by another program (%1); it is taken once that program lets it go")
                         .arg(holder.isEmpty()
                                  ? QStringLiteral("its lock file or an exclusive open")
                                  : QStringLiteral("lock file ") + holder);
    }
    case OpenFailureKind::kOther:
      break;
  }
  return start + system_message;
}

}  // namespace commport
