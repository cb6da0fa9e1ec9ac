// The serial device on Unix: QSerialPort opens and configures the port (its
// failures told as open_failure.cpp words them), and the poll and the writes
// go to its descriptor itself, which a quiet line sleeps on.
#include "commport/serial_device_unix.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPort>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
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

class UnixSerialDevice final : public SerialDevice {
 public:
  explicit UnixSerialDevice(std::unique_ptr<DescriptorCalls> calls) : calls_(std::move(calls)) {
    connect(&port_, &QSerialPort::errorOccurred, this, &UnixSerialDevice::OnPortError);
  }

  std::optional<QString> Open(const QString& name, qint32 speed, int input_buffer_size) override {
    port_.setPortName(name);
    port_.setBaudRate(speed);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Bounded, so that a device sending faster than the poll drains is held
    // back by the line instead of piling up here.
    port_.setReadBufferSize(input_buffer_size);
    // QSerialPort's QLockFile takes for stale every lock file but its own
    // kind whose PID it cannot match with a program name, and removes it:
    // the lock files of the other programs are looked at first.
    const LockCheck locks = CheckPortLocks(name);
    if (locks.result != LockCheck::Result::kFree) return DescribeLockCheck(name, locks);
    if (!port_.open(QIODevice::ReadWrite)) {
      const QString failure =
          DescribeOpenFailure(name, ClassifyOpenFailure(name, port_.error()), port_.errorString());
      port_.clearError();
      return failure;
    }
    // One lock file, QSerialPort's, in the form every other program reads.
    RewriteOwnLock(name);
    // A port without modem lines (a pseudo-terminal) refuses them; that is
    // no reason to give up the port.
    calls_->RaiseModemLines(Descriptor(), TIOCM_DTR | TIOCM_RTS);
    DropBuffered();
    calls_->Flush(Descriptor(), TCIOFLUSH);
    port_.clearError();
    return std::nullopt;
  }

  bool IsOpen() const override { return port_.isOpen(); }

  void Close() override {
    // The notifier goes before the descriptor it watches.
    readable_.reset();
    if (port_.isOpen()) port_.close();
  }

  std::optional<QByteArray> ReadWaiting(int max) override {
    if (!port_.isOpen()) return std::nullopt;
    // Line errors are not reported; whatever the port flagged is forgotten.
    if (port_.error() != QSerialPort::NoError) port_.clearError();
    // Bytes QSerialPort took itself come first, had it read any; reading
    // them starts its own reading again.
    if (port_.bytesAvailable() > 0) {
      const QByteArray buffered = port_.read(max);
      StopOwnReading();
      return buffered;
    }
    const int fd = Descriptor();
    pollfd input{fd, POLLIN, 0};
    int ready = 0;
    do {
      ready = calls_->Poll(input, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return QByteArray();
    if (ready < 0 || (input.revents & POLLNVAL) != 0) return std::nullopt;
    QByteArray chunk(max, Qt::Uninitialized);
    ssize_t got = 0;
    do {
      got = calls_->Read(fd, chunk.data(), static_cast<size_t>(chunk.size()));
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      chunk.truncate(static_cast<qsizetype>(got));
      return chunk;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return QByteArray();
    // Readable with nothing to read, or a read error: the adapter was pulled
    // or the other end of the pseudo-terminal closed.
    return std::nullopt;
  }

  // Written straight to the descriptor: QSerialPort keeps what the system did
  // not take and sends it later. The time-out runs from the last byte taken.
  Written Write(const char* data, int count, int timeout_ms) override {
    const int fd = Descriptor();
    Written result;
    while (result.taken < count) {
      const ssize_t written =
          calls_->Write(fd, data + result.taken, static_cast<size_t>(count - result.taken));
      if (written > 0) {
        result.taken += static_cast<int>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        result.lost = true;
        break;
      }
      pollfd output{fd, POLLOUT, 0};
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

  void PurgeInput() override {
    // The input alone: what the system has taken for sending is on its way
    // to the device, and flushing the output would cut an image's tail.
    DropBuffered();
    calls_->Flush(Descriptor(), TCIFLUSH);
    port_.clearError();
    StopOwnReading();
  }

  bool WaitForOutputSent(int timeout_ms) override {
    if (!port_.isOpen()) return false;
    const int fd = Descriptor();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The system's queue, watched with a deadline; at the line rate its few
    // kilobytes take under a second.
    for (;;) {
      int queued = 0;
      if (calls_->QueuedForSending(fd, queued) != 0) return false;
      if (queued == 0) break;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Then the few bytes the UART itself still holds.
    int drained = 0;
    do {
      drained = calls_->Drain(fd);
    } while (drained != 0 && errno == EINTR);
    return drained == 0;
  }

  bool WatchReadable() override {
    readable_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(Descriptor()),
                                                  QSocketNotifier::Read, this);
    readable_->setObjectName(QStringLiteral("readable"));
    readable_->setEnabled(false);
    connect(readable_.get(), &QSocketNotifier::activated, this, &SerialDevice::Readable);
    return true;
  }

  void SetWatching(bool on) override {
    if (readable_) readable_->setEnabled(on);
  }

  void StopOwnReading() override {
    // QSerialPort would read whatever arrives as it arrives, waking the
    // program for every few bytes; the poll reads the descriptor itself.
    for (QSocketNotifier* notifier : port_.findChildren<QSocketNotifier*>()) {
      if (notifier->type() == QSocketNotifier::Read) notifier->setEnabled(false);
    }
  }

 private:
  int Descriptor() const { return static_cast<int>(port_.handle()); }

  // What QSerialPort read itself, had it read any.
  void DropBuffered() {
    if (port_.bytesAvailable() > 0) port_.read(port_.bytesAvailable());
  }

  void OnPortError(QSerialPort::SerialPortError error) {
    switch (error) {
      case QSerialPort::ReadError:
      case QSerialPort::WriteError:
      case QSerialPort::ResourceError:
        // Qt would report the failed read again at every turn of the event
        // loop.
        if (port_.isOpen()) emit Lost();
        break;
      default:
        break;
    }
  }

  std::unique_ptr<DescriptorCalls> calls_;
  QSerialPort port_;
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
