#include "commport/port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <climits>
#include <cstring>

namespace commport {

namespace {

// More than any of the formats needs; a bigger file is read no further.
constexpr qsizetype kMaxLockFileSize = 512;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

QString SystemWord(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Closes on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

std::optional<QByteArray> ReadAll(int fd, QString& problem) {
  QByteArray bytes;
  char buffer[kMaxLockFileSize];
  while (bytes.size() < kMaxLockFileSize) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = SystemWord(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<qsizetype>(got));
  }
  return bytes;
}

// Printable, short: the name comes from a file another program wrote.
QString Tidy(QByteArrayView name) {
  QString tidy;
  for (const char c : name.first(std::min<qsizetype>(name.size(), 32))) {
    tidy.append(c >= 0x20 && c < 0x7f ? QLatin1Char(c) : QLatin1Char('?'));
  }
  return tidy;
}

bool ProcessLives(qint64 pid) {
  // EPERM: it lives, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The name the system gives a live process of this host.
QString ProgramOf(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  QByteArray name = comm.read(64);
  while (name.endsWith('\n')) name.chop(1);
  return Tidy(name);
}

bool OfThisHost(const LockHolder& holder) {
  bool same = holder.host.isEmpty() || holder.host == QSysInfo::machineHostName();
  // The machine id settles it where both sides know theirs, as QLockFile
  // does.
  const QByteArray ours = QSysInfo::machineUniqueId();
  if (!holder.host_id.isEmpty() && !ours.isEmpty()) same = holder.host_id == ours;
  return same;
}

// Whether the process that made the lock has ended; only a lock of this
// host can be known to be stale.
bool HolderEnded(const LockHolder& holder) {
  if (!OfThisHost(holder)) return false;
  if (!holder.boot_id.isEmpty() && holder.boot_id != QSysInfo::bootUniqueId()) return true;
  return !ProcessLives(holder.pid);
}

LockCheck Keeping(LockCheck::Result result, const QString& path, const QString& problem = {}) {
  LockCheck check;
  check.result = result;
  check.path = path;
  check.problem = problem;
  return check;
}

// One folder's lock file: nothing when there is none, or it was stale and
// is gone now.
std::optional<LockCheck> CheckLockFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // Another program's file: a device or a FIFO put there is not opened, a
  // link not followed, and nothing is waited on.
  struct stat named {};
  if (::lstat(name.constData(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return Keeping(LockCheck::Result::kUnknown, path, SystemWord(errno));
  }
  if (!S_ISREG(named.st_mode)) {
    return Keeping(LockCheck::Result::kUnknown, path, QStringLiteral("not a regular file"));
  }
  Descriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return Keeping(LockCheck::Result::kUnknown, path, SystemWord(errno));
  }
  struct stat opened {};
  if (::fstat(fd.Get(), &opened) != 0) {
    return Keeping(LockCheck::Result::kUnknown, path, SystemWord(errno));
  }
  if (!S_ISREG(opened.st_mode)) {
    return Keeping(LockCheck::Result::kUnknown, path, QStringLiteral("not a regular file"));
  }
  QString problem;
  const std::optional<QByteArray> bytes = ReadAll(fd.Get(), problem);
  if (!bytes) return Keeping(LockCheck::Result::kUnknown, path, problem);
  const std::optional<LockHolder> holder = ParseLockFile(*bytes);
  if (!holder) return Keeping(LockCheck::Result::kUnknown, path);

  LockCheck check = Keeping(LockCheck::Result::kHeld, path);
  check.holder = *holder;
  // QLockFile holds an flock on its file for as long as it holds the lock,
  // whatever the file's PID says to this process.
  const bool locked_by_someone = ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (locked_by_someone || !HolderEnded(*holder)) {
    if (OfThisHost(*holder)) check.program = ProgramOf(holder->pid);
    return check;
  }
  // Stale. Removed only while the name still leads to the file read, and
  // with its flock held, so that a QLockFile does not take it meanwhile.
  if (::lstat(name.constData(), &named) != 0) {
    if (errno == ENOENT) return std::nullopt;
    check.result = LockCheck::Result::kStaleKept;
    check.problem = SystemWord(errno);
    return check;
  }
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    // Someone put a new lock in its place: looked at again at the next try.
    check.result = LockCheck::Result::kUnknown;
    check.problem = QStringLiteral("it changed while it was read");
    return check;
  }
  if (::unlink(name.constData()) != 0 && errno != ENOENT) {
    check.result = LockCheck::Result::kStaleKept;
    check.problem = SystemWord(errno);
    return check;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LockHolder> ParseLockFile(QByteArrayView bytes) {
  // A binary int is exactly its size; a real PID has a zero byte in it,
  // which no text form has.
  if (bytes.size() == static_cast<qsizetype>(sizeof(int)) && bytes.contains('\0')) {
    int pid = 0;
    std::memcpy(&pid, bytes.data(), sizeof pid);
    if (pid <= 0) return std::nullopt;
    LockHolder holder;
    holder.pid = pid;
    return holder;
  }
  qsizetype at = 0;
  while (at < bytes.size() && IsBlank(bytes[at])) ++at;
  const qsizetype digits_from = at;
  qint64 pid = 0;
  while (at < bytes.size() && IsDigit(bytes[at])) {
    pid = pid * 10 + (bytes[at] - '0');
    // No process has a PID beyond a pid_t's, and kill() must never see a
    // wrapped or negative one.
    if (pid > INT_MAX) return std::nullopt;
    ++at;
  }
  if (at == digits_from || pid <= 0) return std::nullopt;
  // The PID ends at a line end, a blank or the end of the file.
  if (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r' && !IsBlank(bytes[at])) {
    return std::nullopt;
  }
  LockHolder holder;
  holder.pid = pid;
  // QLockFile's: PID, program, host, machine id, boot id, one a line. The
  // program is not taken: this host tells it better, and another's cannot be
  // checked.
  if (at < bytes.size() && bytes[at] == '\n') {
    const QList<QByteArray> lines = bytes.sliced(at + 1).toByteArray().split('\n');
    if (lines.size() >= 2) holder.host = Tidy(lines[1]).trimmed();
    if (lines.size() >= 3) holder.host_id = lines[2].trimmed();
    if (lines.size() >= 4) holder.boot_id = lines[3].trimmed();
  }
  return holder;
}

QByteArray LockFileText(qint64 pid) {
  return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QString LockFileName(const QString& device) {
  QString port = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
  port.replace(QLatin1Char('/'), QLatin1Char('_'));
  return QStringLiteral("LCK..") + port;
}

QStringList LockFolders() {
  QStringList folders{QStringLiteral("/var/lock"),
                      QStringLiteral("/etc/locks"),
                      QStringLiteral("/var/spool/locks"),
                      QStringLiteral("/var/spool/uucp"),
                      QStringLiteral("/tmp"),
                      QStringLiteral("/var/tmp"),
                      QStringLiteral("/var/lock/lockdev"),
                      QStringLiteral("/run/lock")};
  const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  if (!temp.isEmpty() && !folders.contains(temp)) folders.append(temp);
  return folders;
}

LockCheck CheckPortLocks(const QString& device, const QStringList& folders) {
  const QString name = LockFileName(device);
  for (const QString& folder : folders) {
    if (std::optional<LockCheck> kept = CheckLockFile(folder + QLatin1Char('/') + name)) {
      return *kept;
    }
  }
  return {};
}

QString DescribeLockCheck(const QString& device, const LockCheck& check) {
  const QString start = QStringLiteral("cannot open %1: ").arg(device);
  const QString remove =
      QStringLiteral("remove it with 'rm %1' (sudo for another user's)").arg(check.path);
  switch (check.result) {
    case LockCheck::Result::kFree:
      break;
    case LockCheck::Result::kHeld: {
      QString holder = QStringLiteral("process %1").arg(check.holder.pid);
      if (!check.program.isEmpty()) holder = check.program + QStringLiteral(", ") + holder;
      if (!OfThisHost(check.holder)) holder += QStringLiteral(" on ") + check.holder.host;
      return start +
             QStringLiteral("held by %1 (lock file %2); it is taken once that program lets it go")
                 .arg(holder, check.path);
    }
    case LockCheck::Result::kStaleKept:
      return start + QStringLiteral(
                         "the lock file %1 of process %2, which has ended, cannot be removed "
                         "(%3); %4")
                         .arg(check.path)
                         .arg(check.holder.pid)
                         .arg(check.problem, remove);
    case LockCheck::Result::kUnknown:
      return start + QStringLiteral("the lock file %1 %2; if no program uses the port, %3")
                         .arg(check.path,
                              check.problem.isEmpty()
                                  ? QStringLiteral("names no process")
                                  : QStringLiteral("cannot be read (%1)").arg(check.problem),
                              remove);
  }
  return {};
}

bool RewriteOwnLock(const QString& device, const QStringList& folders) {
  // The folder QSerialPort took: the first it may read that has the file or
  // lets it be made.
  const QString name = LockFileName(device);
  QString path;
  for (const QString& folder : folders) {
    const QFileInfo info(folder);
    const QString candidate = folder + QLatin1Char('/') + name;
    if (info.isReadable() && (QFile::exists(candidate) || info.isWritable())) {
      path = candidate;
      break;
    }
  }
  if (path.isEmpty()) return false;
  Descriptor fd(
      ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  struct stat opened {};
  if (::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  QString problem;
  const std::optional<QByteArray> bytes = ReadAll(fd.Get(), problem);
  if (!bytes) return false;
  const std::optional<LockHolder> holder = ParseLockFile(*bytes);
  if (!holder || holder->pid != ::getpid()) return false;
  // Our QLockFile holds the file's flock; a lock that no one holds so is
  // not one this process is keeping.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return false;
  // Written over the start, then cut: a reader in between still finds the
  // PID first.
  const QByteArray text = LockFileText(::getpid());
  qsizetype written = 0;
  while (written < text.size()) {
    const ssize_t put = ::pwrite(fd.Get(), text.constData() + written,
                                 static_cast<size_t>(text.size() - written), written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    written += put;
  }
  return ::ftruncate(fd.Get(), text.size()) == 0;
}

}  // namespace commport
