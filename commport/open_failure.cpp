#include "commport/open_failure.h"

#include <QDir>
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

// The program named by the UUCP lock file of the port, where there is one.
QString LockHolder(const QString& device) {
  const QString lockName = QStringLiteral("LCK..") + QFileInfo(device).fileName();
  for (const QString& folder : {QStringLiteral("/var/lock"), QDir::tempPath()}) {
    const QString path = folder + QLatin1Char('/') + lockName;
    if (!QFileInfo::exists(path)) continue;
    qint64 pid = 0;
    QString host;
    QString application;
    if (QLockFile(path).getLockInfo(&pid, &host, &application)) {
      const QString who = application.isEmpty()
                              ? QStringLiteral("process %1").arg(pid)
                              : QStringLiteral("%1, process %2").arg(application).arg(pid);
      return QStringLiteral("%1 (%2)").arg(path, who);
    }
    return path;
  }
  return {};
}

#endif

}  // namespace

OpenFailureKind ClassifyOpenFailure(const QString& device, QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return OpenFailureKind::NoSuchDevice;
    case QSerialPort::OpenError:
      return OpenFailureKind::HeldByAnotherProgram;
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
      // QSerialPort says the same for a device we may not use, for a lock
      // file another program holds and for an exclusive open elsewhere.
      if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        return OpenFailureKind::PermissionDenied;
      }
#else
      Q_UNUSED(device);
#endif
      return OpenFailureKind::HeldByAnotherProgram;
    default:
      return OpenFailureKind::Other;
  }
}

QString DescribeOpenFailure(const QString& device, OpenFailureKind kind,
                            const QString& systemMessage) {
  const QString start = QStringLiteral("cannot open %1: ").arg(device);
  switch (kind) {
    case OpenFailureKind::NoSuchDevice:
      return start + QStringLiteral(
                         "no such device (is the adapter plugged in?); trying again every second");
    case OpenFailureKind::PermissionDenied:
#ifdef Q_OS_UNIX
      return start + QStringLiteral(
                         "permission denied (join the group '%1': sudo adduser $USER %1, then log "
                         "in again)")
                         .arg(DeviceGroup(device));
#else
      return start + QStringLiteral("permission denied");
#endif
    case OpenFailureKind::HeldByAnotherProgram: {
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
    case OpenFailureKind::Other:
      break;
  }
  return start + systemMessage;
}

}  // namespace commport
