#include "commport/port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace commport {

namespace {

// More than any of the formats needs; a bigger file is read no further.
constexpr qsizetype kMaxLockFileSize = 512;
// /proc/locks of a busy host is read no further than this.
constexpr qsizetype kMaxLocksTableSize = 1 << 20;
// A lock file replaced while it was looked at is looked at again, so often.
constexpr int kLooksAtAChangingLock = 3;
// The other lock files of a folder looked at for the device, at most.
constexpr qsizetype kMaxOtherLocks = 256;
// Numbers this process's scratch files apart.
std::atomic<unsigned> scratch_names{0};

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

std::optional<QByteArray> ReadAtMost(int fd, qsizetype limit, QString& problem) {
  QByteArray bytes;
  char buffer[4096];
  while (bytes.size() < limit) {
    const auto want = static_cast<size_t>(std::min<qsizetype>(sizeof buffer, limit - bytes.size()));
    const ssize_t got = ::read(fd, buffer, want);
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

// A process that has ended but is not reaped yet holds no device any more.
bool IsZombie(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  // "PID (command) S ...": the state follows the command's last ")".
  const QByteArray line = stat.read(1024);
  const qsizetype end = line.lastIndexOf(')');
  return end >= 0 && line.size() > end + 2 && line[end + 2] == 'Z';
}

bool ProcessLives(qint64 pid) {
  // EPERM: it lives, under another user.
  const bool signalled = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  return signalled && !IsZombie(pid);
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

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a stale lock is moved to be looked at once more before it goes: a
// name of this process's own in the lock's folder.
QByteArray AsideName(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return QFile::encodeName(path.left(slash + 1) + QStringLiteral(".LCK-stale.%1").arg(::getpid()));
}

// One lock file: nothing when there is none, or it was stale and is gone
// now.
std::optional<LockCheck> CheckLockFile(const QString& path, LockFileCalls& calls, int looks = 0) {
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
  const std::optional<QByteArray> bytes = ReadAtMost(fd.Get(), kMaxLockFileSize, problem);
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
  // Stale. Another program may put its own lock in its place at any moment
  // from here on, so the file is not removed by its name: whatever stands
  // under the name is moved aside at once, and removed only if it is the
  // file read; a new one is put back.
  const QByteArray aside = AsideName(path);
  if (calls.Rename(name.constData(), aside.constData()) != 0) {
    if (errno == ENOENT) return std::nullopt;
    check.result = LockCheck::Result::kStaleKept;
    check.problem = SystemWord(errno);
    return check;
  }
  struct stat moved {};
  if (::lstat(aside.constData(), &moved) == 0 && SameFile(moved, opened)) {
    if (calls.Unlink(aside.constData()) != 0 && errno != ENOENT) {
      check.result = LockCheck::Result::kStaleKept;
      check.problem = SystemWord(errno);
      return check;
    }
    return std::nullopt;
  }
  // Another's lock, made after this one was read.
  if (calls.RenameNoReplace(aside.constData(), name.constData()) != 0) {
    // A third lock stands there by now: two programs believe they hold the
    // port, which this one will not add to.
    check.result = LockCheck::Result::kUnknown;
    check.problem = QStringLiteral("it changed while it was read");
    return check;
  }
  if (looks + 1 >= kLooksAtAChangingLock) {
    check.result = LockCheck::Result::kUnknown;
    check.problem = QStringLiteral("it changed while it was read");
    return check;
  }
  return CheckLockFile(path, calls, looks + 1);
}

// lockdev's spelling of a name below /dev: "pts:3" for "pts/3".
QString LockdevFileName(const QString& device) {
  if (!device.startsWith(QLatin1String("/dev/"))) return {};
  QString port = device.mid(5);
  if (!port.contains(QLatin1Char('/'))) return {};
  port.replace(QLatin1Char('/'), QLatin1Char(':'));
  return QStringLiteral("LCK..") + port;
}

QString Svr4FileName(dev_t file_system, dev_t device) {
  char name[64];
  std::snprintf(name, sizeof name, "LK.%03u.%03u.%03u", ::major(file_system), ::major(device),
                ::minor(device));
  return QString::fromLatin1(name);
}

// The device below /dev an FHS or lockdev lock file's name stands for: each
// "_" is a "/" where that leads into a folder, as in
// "serial_by-id_usb-FTDI_..." (lockdev's ":" always is). Empty for a name of
// neither form, and for one of a node outside /dev ("LCK.._net_..."): the
// name is another program's, and a path it makes up is not walked.
QString DeviceOfLockFile(const QString& file) {
  if (!file.startsWith(QLatin1String("LCK..")) || file.size() <= 5) return {};
  QString rest = file.mid(5);
  rest.replace(QLatin1Char(':'), QLatin1Char('/'));
  if (rest.startsWith(QLatin1Char('_')) || rest.startsWith(QLatin1Char('/')) ||
      rest.contains(QLatin1String(".."))) {
    return {};
  }
  QString path = QStringLiteral("/dev/");
  const QStringList parts = rest.split(QLatin1Char('_'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    path += parts[i];
    if (i + 1 == parts.size()) break;
    struct stat folder {};
    const bool into =
        ::stat(QFile::encodeName(path).constData(), &folder) == 0 && S_ISDIR(folder.st_mode);
    path += into ? QLatin1Char('/') : QLatin1Char('_');
  }
  return path;
}

void AddName(std::vector<LockName>& names, const QString& file, const QString& device) {
  if (file.isEmpty()) return;
  const auto same = [&](const LockName& name) { return name.file == file; };
  if (std::none_of(names.begin(), names.end(), same)) names.push_back({file, device});
}

}  // namespace

int LockFileCalls::Rename(const char* from, const char* to) {
  return ::rename(from, to);
}

int LockFileCalls::RenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int LockFileCalls::Link(const char* from, const char* to) {
  return ::link(from, to);
}

int LockFileCalls::Unlink(const char* path) {
  return ::unlink(path);
}

LockFileCalls& SystemLockFileCalls() {
  static LockFileCalls calls;
  return calls;
}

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

PortIdentity IdentifyPort(const QString& given, const struct stat* opened) {
  PortIdentity port;
  port.given = given;
  port.own = given;
  const QByteArray name = QFile::encodeName(given);
  struct stat found {};
  if (opened != nullptr) {
    found = *opened;
  } else if (::stat(name.constData(), &found) != 0) {
    found.st_mode = 0;
  }
  const bool is_device = S_ISCHR(found.st_mode);
  if (is_device) {
    port.device = found.st_rdev;
    port.node_file_systems.push_back(found.st_dev);
  }
  char* resolved = ::realpath(name.constData(), nullptr);
  if (resolved == nullptr) return port;
  const QString own = QFile::decodeName(resolved);
  ::free(resolved);
  struct stat node {};
  if (::stat(QFile::encodeName(own).constData(), &node) != 0) return port;
  // A link changed since the open leads to another device: not this one's
  // name.
  if (is_device && (!S_ISCHR(node.st_mode) || node.st_rdev != found.st_rdev)) return port;
  port.own = own;
  if (is_device && node.st_dev != found.st_dev) port.node_file_systems.push_back(node.st_dev);
  return port;
}

std::vector<LockName> LockFileNames(const PortIdentity& port) {
  std::vector<LockName> names;
  AddName(names, LockFileName(port.own), port.own);
  AddName(names, LockFileName(port.given), port.given);
  AddName(names, LockdevFileName(port.own), port.own);
  AddName(names, LockdevFileName(port.given), port.given);
  if (port.device) {
    for (const dev_t file_system : port.node_file_systems) {
      AddName(names, Svr4FileName(file_system, *port.device), port.own);
    }
  }
  return names;
}

LockCheck CheckPortLocks(const PortIdentity& port, const QStringList& folders,
                         LockFileCalls& calls) {
  const std::vector<LockName> names = LockFileNames(port);
  for (const QString& folder : folders) {
    for (const LockName& name : names) {
      if (std::optional<LockCheck> kept =
              CheckLockFile(folder + QLatin1Char('/') + name.file, calls)) {
        kept->device = name.device;
        return *kept;
      }
    }
  }
  if (!port.device) return {};
  // Locks under yet another name of the device: any other FHS lock whose
  // name leads to it.
  for (const QString& folder : folders) {
    const QStringList files = QDir(folder).entryList({QStringLiteral("LCK..*")},
                                                     QDir::Files | QDir::System | QDir::Hidden);
    for (qsizetype i = 0; i < std::min(files.size(), kMaxOtherLocks); ++i) {
      const QString& file = files[i];
      const auto same = [&](const LockName& name) { return name.file == file; };
      if (std::any_of(names.begin(), names.end(), same)) continue;
      const QString device = DeviceOfLockFile(file);
      struct stat node {};
      if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &node) != 0 ||
          !S_ISCHR(node.st_mode) || node.st_rdev != *port.device) {
        continue;
      }
      if (std::optional<LockCheck> kept = CheckLockFile(folder + QLatin1Char('/') + file, calls)) {
        kept->device = device;
        return *kept;
      }
    }
  }
  return {};
}

LockCheck CheckPortLocks(const QString& device, const QStringList& folders) {
  return CheckPortLocks(IdentifyPort(device), folders);
}

OpenFailure LockCheckFailure(const QString& device, const LockCheck& check) {
  const QString remove =
      QStringLiteral("remove it with 'rm %1' (sudo for another user's)").arg(check.path);
  switch (check.result) {
    case LockCheck::Result::kFree:
      break;
    case LockCheck::Result::kHeld: {
      QString holder = QStringLiteral("process %1").arg(check.holder.pid);
      if (!check.program.isEmpty()) holder = check.program + QStringLiteral(", ") + holder;
      if (!OfThisHost(check.holder)) holder += QStringLiteral(" on ") + check.holder.host;
      // The name the holder took the device by, where it is another.
      if (!check.device.isEmpty() && check.device != device) {
        holder += QStringLiteral(", as ") + check.device;
      }
      return {.kind = OpenFailureKind::kHeldByAnotherProgram,
              .device = device,
              .holder = QStringLiteral("%1 (lock file %2)").arg(holder, check.path)};
    }
    case LockCheck::Result::kStaleKept:
      return {.kind = OpenFailureKind::kBusy,
              .device = device,
              .detail = QStringLiteral(
                            "the lock file %1 of process %2, which has ended, cannot be removed "
                            "(%3); %4")
                            .arg(check.path)
                            .arg(check.holder.pid)
                            .arg(check.problem, remove)};
    case LockCheck::Result::kUnknown:
      return {.kind = OpenFailureKind::kBusy,
              .device = device,
              .detail = QStringLiteral("the lock file %1 %2; if no program uses the port, %3")
                            .arg(check.path,
                                 check.problem.isEmpty()
                                     ? QStringLiteral("names no process")
                                     : QStringLiteral("cannot be read (%1)").arg(check.problem),
                                 remove)};
  }
  return {.device = device};
}

QString ProgramOf(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  QByteArray name = comm.read(64);
  while (name.endsWith('\n')) name.chop(1);
  return Tidy(name);
}

std::optional<qint64> FlockHolder(const struct stat& node) {
  Descriptor fd(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return std::nullopt;
  QString problem;
  const std::optional<QByteArray> table = ReadAtMost(fd.Get(), kMaxLocksTableSize, problem);
  if (!table) return std::nullopt;
  // "1: FLOCK  ADVISORY  WRITE 4711 00:19:5 0 EOF", the file as
  // major:minor:inode of its file system, in hexadecimal.
  const QByteArray file = QByteArray::number(::major(node.st_dev), 16).rightJustified(2, '0') +
                          ':' +
                          QByteArray::number(::minor(node.st_dev), 16).rightJustified(2, '0') +
                          ':' + QByteArray::number(static_cast<qulonglong>(node.st_ino));
  for (const QByteArray& line : table->split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // A blocked request ("1: -> FLOCK ...") holds nothing.
    if (fields.size() < 6 || fields[1] != "FLOCK") continue;
    if (fields[5] != file) continue;
    bool number = false;
    const qint64 pid = fields[4].toLongLong(&number);
    if (number && pid > 0) return pid;
  }
  return std::nullopt;
}

LockCheck PortLock::Take(const PortIdentity& port, const QStringList& folders,
                         LockFileCalls& calls) {
  Release();
  const LockCheck others = CheckPortLocks(port, folders, calls);
  if (others.result != LockCheck::Result::kFree) return others;
  const QString file = LockFileName(port.own);
  const QByteArray text = LockFileText(::getpid());
  for (const QString& folder : folders) {
    const QByteArray folder_name = QFile::encodeName(folder);
    if (::access(folder_name.constData(), W_OK | X_OK) != 0) continue;
    // Written whole under a name of its own, then linked under the lock's
    // name, which fails where a lock stands: no reader ever finds it empty.
    // One name for each attempt: korvel-flash takes its ports' locks from a
    // thread each, and one scratch file per process would be taken over by
    // a sibling's, its lock then made elsewhere or never removed.
    const QByteArray scratch = folder_name + "/.LCK-new." + QByteArray::number(::getpid()) + '.' +
                               QByteArray::number(scratch_names.fetch_add(1));
    calls.Unlink(scratch.constData());
    Descriptor fd(::open(scratch.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    if (fd.Get() < 0) continue;
    // Readable by every program, whatever this one's umask.
    ::fchmod(fd.Get(), 0644);
    bool written = ::write(fd.Get(), text.constData(), static_cast<size_t>(text.size())) ==
                   static_cast<ssize_t>(text.size());
    struct stat made {};
    written = written && ::fstat(fd.Get(), &made) == 0;
    if (!written) {
      calls.Unlink(scratch.constData());
      continue;
    }
    const QString path = folder + QLatin1Char('/') + file;
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < kLooksAtAChangingLock; ++attempt) {
      if (calls.Link(scratch.constData(), name.constData()) == 0) {
        calls.Unlink(scratch.constData());
        path_ = path;
        file_system_ = made.st_dev;
        inode_ = made.st_ino;
        return {};
      }
      if (errno != EEXIST) break;
      // Made by another since the check: its holder is told, or it was
      // stale and is gone now.
      std::optional<LockCheck> kept = CheckLockFile(path, calls);
      if (kept) {
        calls.Unlink(scratch.constData());
        kept->device = port.own;
        return *kept;
      }
    }
    calls.Unlink(scratch.constData());
  }
  // No folder lets a lock be made: the device's flock still holds.
  return {};
}

void PortLock::Release() {
  if (path_.isEmpty()) return;
  const QByteArray name = QFile::encodeName(path_);
  path_.clear();
  // Only the file this process made: one put there by another stays, even
  // where it took the number of ours.
  Descriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat named {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &named) != 0 || named.st_dev != file_system_ ||
      named.st_ino != inode_) {
    return;
  }
  QString problem;
  if (ReadAtMost(fd.Get(), kMaxLockFileSize, problem) != LockFileText(::getpid())) return;
  ::unlink(name.constData());
}

}  // namespace commport
