// The serial device on Unix, on termios and the port's descriptor: opened
// without blocking, checked to be a terminal, claimed with an flock, the UUCP
// lock files of every name the device goes by and the exclusive open, set to
// raw 8N1 without flow control, and put back as it was when closed. The poll
// and the writes go to the descriptor, which a quiet line sleeps on.
#include "commport/serial_device_unix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "commport/open_failure.h"
#include "commport/port_lock.h"

namespace commport {

ssize_t DescriptorCalls::Read(int fd, void* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}

ssize_t DescriptorCalls::Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

int DescriptorCalls::Poll(pollfd& port, int timeout_ms) {
  return ::poll(&port, 1, timeout_ms);
}

int DescriptorCalls::Flush(int fd, int queues) {
  return ::tcflush(fd, queues);
}

int DescriptorCalls::RaiseModemLines(int fd, int lines) {
  return ::ioctl(fd, TIOCMBIS, &lines);
}

int DescriptorCalls::QueuedForSending(int fd, int& queued) {
  return ::ioctl(fd, TIOCOUTQ, &queued);
}

int DescriptorCalls::Drain(int fd) {
  return ::tcdrain(fd);
}

namespace {

QString SystemWord(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// The termios constant of a rate, B0 for one it has none for.
speed_t SpeedConstant(qint32 baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return B0;
  }
}

// What a file that is no terminal is, in the operator's words.
QString KindOf(const struct stat& file) {
  if (S_ISREG(file.st_mode)) return QStringLiteral("it is a regular file");
  if (S_ISDIR(file.st_mode)) return QStringLiteral("it is a folder");
  if (S_ISFIFO(file.st_mode)) return QStringLiteral("it is a FIFO");
  if (S_ISSOCK(file.st_mode)) return QStringLiteral("it is a socket");
  if (S_ISBLK(file.st_mode)) return QStringLiteral("it is a block device");
  return QStringLiteral("it is a device that is no terminal");
}

// A port another process holds: the lock files first, which name a holder;
// else whoever holds the node's flock.
OpenFailure HeldFailure(const QString& name, const PortIdentity& port, const struct stat* node) {
  const LockCheck locks = CheckPortLocks(port);
  if (locks.result != LockCheck::Result::kFree) return LockCheckFailure(name, locks);
  OpenFailure held{.kind = OpenFailureKind::kHeldByAnotherProgram, .device = name};
  if (node != nullptr) {
    if (const std::optional<qint64> pid = FlockHolder(*node)) {
      QString holder = QStringLiteral("process %1").arg(*pid);
      const QString program = ProgramOf(*pid);
      if (!program.isEmpty()) holder = program + QStringLiteral(", ") + holder;
      held.holder = holder + QStringLiteral(", which has locked the device (flock)");
    }
  }
  return held;
}

OpenFailure Failure(const QString& name, OpenFailureKind kind, const QString& detail) {
  return {.kind = kind, .device = name, .detail = detail};
}

class UnixSerialDevice final : public SerialDevice {
 public:
  explicit UnixSerialDevice(std::unique_ptr<DescriptorCalls> calls) : calls_(std::move(calls)) {}
  ~UnixSerialDevice() override { Close(); }

  // Nothing is read ahead of the poll: what the device sends waits in the
  // system's queue, and a device sending faster than the poll drains is held
  // back by the line. `input_buffer_size` has nothing to set here.
  std::optional<OpenFailure> Open(const QString& name, qint32 speed, int) override {
    Close();
    const QByteArray path = QFile::encodeName(name);
    // Without blocking: a modem port would wait for its carrier, a FIFO for a
    // writer.
    int fd = -1;
    do {
      fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int error = errno;
      const OpenFailureKind kind = ClassifyOpenFailure(error);
      if (kind == OpenFailureKind::kHeldByAnotherProgram) {
        struct stat node {};
        const bool known = ::stat(path.constData(), &node) == 0;
        return HeldFailure(name, IdentifyPort(name), known ? &node : nullptr);
      }
      return Failure(name, kind,
                     error == EISDIR ? QStringLiteral("it is a folder") : SystemWord(error));
    }
    if (std::optional<OpenFailure> refused = Claim(fd, name, speed)) {
      lock_.Release();
      ::close(fd);
      return refused;
    }
    fd_ = fd;
    return std::nullopt;
  }

  bool IsOpen() const override { return fd_ >= 0; }

  void Close() override {
    // The notifier goes before the descriptor it watches.
    readable_.reset();
    if (fd_ < 0) return;
    // The lock file goes while the device is still open: a pseudo-terminal's
    // number is free for the next one once closed, and that one's opener
    // must not find this process's lock on it.
    lock_.Release();
    ::ioctl(fd_, TIOCNXCL);
    // At once: what is still queued was waited for, where it mattered
    // (TCommPortDriver::WaitForOutputSent).
    ::tcsetattr(fd_, TCSANOW, &before_);
    // The flock goes with the descriptor.
    ::close(fd_);
    fd_ = -1;
  }

  std::optional<QByteArray> ReadWaiting(int max) override {
    if (fd_ < 0) return std::nullopt;
    pollfd input{fd_, POLLIN, 0};
    int ready = 0;
    do {
      ready = calls_->Poll(input, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return QByteArray();
    if (ready < 0 || (input.revents & POLLNVAL) != 0) return std::nullopt;
    QByteArray chunk(max, Qt::Uninitialized);
    ssize_t got = 0;
    do {
      got = calls_->Read(fd_, chunk.data(), static_cast<size_t>(chunk.size()));
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      chunk.truncate(static_cast<qsizetype>(got));
      return chunk;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return QByteArray();
    // Readable with nothing to read, or a read error: the adapter was pulled
    // or the other end of the pseudo-terminal closed. Line errors are not
    // reported by a raw port's reads.
    return std::nullopt;
  }

  Written Write(const char* data, int count, int timeout_ms) override {
    return WriteUpTo(data, count, timeout_ms, count);
  }

  Written WriteEach(const char* data, int count, int timeout_ms) override {
    return WriteUpTo(data, count, timeout_ms, 1);
  }

  void PurgeInput() override {
    // The input alone: what the system has taken for sending is on its way
    // to the device, and flushing the output would cut an image's tail.
    if (fd_ >= 0) calls_->Flush(fd_, TCIFLUSH);
  }

  bool WaitForOutputSent(int timeout_ms) override {
    if (fd_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The system's queue, watched with a deadline: tcdrain() would wait as
    // long as a stalled line holds it. At the line rate its few kilobytes
    // take under a second.
    for (;;) {
      int queued = 0;
      if (calls_->QueuedForSending(fd_, queued) != 0) return false;
      if (queued == 0) break;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Then the few bytes the UART itself still holds.
    int drained = 0;
    do {
      drained = calls_->Drain(fd_);
    } while (drained != 0 && errno == EINTR);
    return drained == 0;
  }

  bool WatchReadable() override {
    if (fd_ < 0) return false;
    readable_ =
        std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd_), QSocketNotifier::Read, this);
    readable_->setObjectName(QStringLiteral("readable"));
    readable_->setEnabled(false);
    connect(readable_.get(), &QSocketNotifier::activated, this, &SerialDevice::Readable);
    return true;
  }

  void SetWatching(bool on) override {
    if (readable_) readable_->setEnabled(on);
  }

 private:
  // Writes at most `at_most` bytes a call. The time-out runs from the last
  // byte taken; what the system did not take by then is never sent later.
  Written WriteUpTo(const char* data, int count, int timeout_ms, int at_most) {
    Written result;
    if (fd_ < 0) return result;
    while (result.taken < count) {
      const int size = std::min(count - result.taken, at_most);
      const ssize_t written = calls_->Write(fd_, data + result.taken, static_cast<size_t>(size));
      if (written > 0) {
        result.taken += static_cast<int>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        result.lost = true;
        break;
      }
      pollfd output{fd_, POLLOUT, 0};
      const int ready = calls_->Poll(output, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;  // nothing taken for the whole output time-out
      if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        result.lost = true;
        break;
      }
    }
    return result;
  }

  // Makes the open `fd` this program's port: why not, or nothing once it is.
  std::optional<OpenFailure> Claim(int fd, const QString& name, qint32 speed) {
    // The descriptor is checked, not the name: a regular file, a FIFO or
    // /dev/null takes no terminal's settings.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
      return Failure(name, OpenFailureKind::kOther, SystemWord(errno));
    }
    if (!S_ISCHR(opened.st_mode) || ::tcgetattr(fd, &before_) != 0) {
      return Failure(name, OpenFailureKind::kNotASerialDevice, KindOf(opened));
    }
    const PortIdentity port = IdentifyPort(name, &opened);
    // Binds every program that takes it, root among them, whatever name it
    // opened the device by.
    int locked = 0;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) return HeldFailure(name, port, &opened);
      return Failure(name, OpenFailureKind::kOther, SystemWord(errno));
    }
    // The programs that keep lock files instead, under any of its names;
    // ours under the device's own.
    const LockCheck locks = lock_.Take(port);
    if (locks.result != LockCheck::Result::kFree) return LockCheckFailure(name, locks);
    // Later opens by anyone but root fail with EBUSY.
    ::ioctl(fd, TIOCEXCL);
    if (const std::optional<QString> refused = Configure(fd, speed)) {
      ::tcsetattr(fd, TCSANOW, &before_);
      ::ioctl(fd, TIOCNXCL);
      return Failure(name, OpenFailureKind::kOther, *refused);
    }
    // A port without modem lines (a pseudo-terminal) refuses them; that is
    // no reason to give up the port.
    calls_->RaiseModemLines(fd, TIOCM_DTR | TIOCM_RTS);
    calls_->Flush(fd, TCIOFLUSH);
    return std::nullopt;
  }

  // Raw bytes at `speed` baud, 8 data bits, no parity, one stop bit, no flow
  // control either way, the modem lines' state ignored; reads return at once.
  std::optional<QString> Configure(int fd, qint32 speed) {
    const speed_t rate = SpeedConstant(speed);
    if (rate == B0) return QStringLiteral("%1 baud is not a rate this port offers").arg(speed);
    termios line = before_;
    ::cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::cfsetispeed(&line, rate) != 0 || ::cfsetospeed(&line, rate) != 0 ||
        ::tcsetattr(fd, TCSANOW, &line) != 0) {
      return QStringLiteral("the port refused %1 baud 8N1 (%2)").arg(speed).arg(SystemWord(errno));
    }
    // tcsetattr() succeeds where any of the settings took: each is checked.
    termios taken{};
    if (::tcgetattr(fd, &taken) != 0) return SystemWord(errno);
    if (::cfgetospeed(&taken) != rate || (taken.c_cflag & CSIZE) != CS8 ||
        (taken.c_cflag & (PARENB | CSTOPB | CRTSCTS)) != 0) {
      return QStringLiteral("the port refused %1 baud 8N1").arg(speed);
    }
    return std::nullopt;
  }

  std::unique_ptr<DescriptorCalls> calls_;
  int fd_ = -1;
  // The settings the device had before this program set it up.
  termios before_{};
  PortLock lock_;
  std::unique_ptr<QSocketNotifier> readable_;
};

}  // namespace

std::unique_ptr<SerialDevice> MakeUnixSerialDevice(std::unique_ptr<DescriptorCalls> calls) {
  return std::make_unique<UnixSerialDevice>(std::move(calls));
}

std::unique_ptr<SerialDevice> MakeSerialDevice() {
  return MakeUnixSerialDevice(std::make_unique<DescriptorCalls>());
}

}  // namespace commport
