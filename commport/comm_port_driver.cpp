#include "commport/comm_port_driver.h"

#include <QMetaObject>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

TCommPortDriver::TCommPortDriver(QObject* parent) : QObject(parent) {
  poll_.setInterval(kPollingDelayMs);
  poll_.setTimerType(Qt::PreciseTimer);
  connect(&poll_, &QTimer::timeout, this, &TCommPortDriver::Poll);
  connect(&port_, &QSerialPort::errorOccurred, this, &TCommPortDriver::OnPortError);
}

TCommPortDriver::~TCommPortDriver() {
  ClosePort();
}

bool TCommPortDriver::OpenPort() {
  if (port_.isOpen()) return true;
  port_.setPortName(device_);
  port_.setBaudRate(speed_);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  // Bounded, so that a device sending faster than the poll drains is held
  // back by the line instead of piling up here.
  port_.setReadBufferSize(kInputBufferSize);
  if (!port_.open(QIODevice::ReadWrite)) {
    port_.clearError();
    return false;
  }
  // A port without modem lines (a pseudo-terminal) refuses these; that is no
  // reason to give up the port.
  port_.setDataTerminalReady(true);
  port_.setRequestToSend(true);
  port_.clear(QSerialPort::AllDirections);
  port_.clearError();
  StopPortOwnReading();
  poll_.start();
  return true;
}

void TCommPortDriver::StopPortOwnReading() {
#ifdef Q_OS_UNIX
  // QSerialPort would read whatever arrives as it arrives, waking the program
  // for every few bytes; the poll reads the descriptor itself.
  for (QSocketNotifier* notifier : port_.findChildren<QSocketNotifier*>()) {
    if (notifier->type() == QSocketNotifier::Read) notifier->setEnabled(false);
  }
#endif
}

void TCommPortDriver::ClosePort() {
  poll_.stop();
  ++generation_;
  if (port_.isOpen()) port_.close();
}

void TCommPortDriver::Poll() {
  // Line errors are not reported; whatever the port flagged is forgotten.
  if (port_.error() != QSerialPort::NoError) port_.clearError();
  if (receiving_held_) return;
  Queue(ReadWaiting());
}

#ifdef Q_OS_UNIX

QByteArray TCommPortDriver::ReadWaiting() {
  if (!port_.isOpen()) return {};
  // Bytes QSerialPort took itself come first, had it read any; reading them
  // starts its own reading again.
  if (port_.bytesAvailable() > 0) {
    const QByteArray buffered = port_.read(kMaxChunkSize);
    StopPortOwnReading();
    return buffered;
  }
  const int fd = static_cast<int>(port_.handle());
  pollfd input{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&input, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return {};
  QByteArray chunk(kMaxChunkSize, Qt::Uninitialized);
  ssize_t got = 0;
  do {
    got = ::read(fd, chunk.data(), static_cast<size_t>(chunk.size()));
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    chunk.truncate(static_cast<qsizetype>(got));
    return chunk;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
  // Readable with nothing to read, or a read error: the adapter was pulled or
  // the other end of the pseudo-terminal closed.
  poll_.stop();
  port_.close();
  return {};
}

#else

QByteArray TCommPortDriver::ReadWaiting() {
  if (!port_.isOpen() || port_.bytesAvailable() <= 0) return {};
  return port_.read(kMaxChunkSize);
}

#endif

void TCommPortDriver::Queue(const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  // Delivered from the event queue rather than from the timer: Qt does not
  // run a timer's slot again while it is still running, so a box opened by
  // the receiver would otherwise stop the poll until it closed.
  const quint64 generation = generation_;
  QMetaObject::invokeMethod(
      this, [this, chunk, generation] { Deliver(chunk, generation); }, Qt::QueuedConnection);
}

void TCommPortDriver::Deliver(const QByteArray& chunk, quint64 generation) {
  if (generation != generation_) return;
  emit ReceiveData(chunk);
}

void TCommPortDriver::OnPortError(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
      // Qt would report the failed read again at every turn of the event loop.
      DeviceGone();
      break;
    default:
      break;
  }
}

void TCommPortDriver::DeviceGone() {
  // The adapter was pulled or the pseudo-terminal closed. What the device sent
  // before it went is still delivered.
  poll_.stop();
  while (port_.isOpen()) {
    const QByteArray chunk = ReadWaiting();
    if (chunk.isEmpty()) break;
    Queue(chunk);
  }
  if (port_.isOpen()) port_.close();
}

int TCommPortDriver::SendBytes(const char* data, int count) {
  if (!port_.isOpen() || data == nullptr || count <= 0) return 0;
  return WriteWithTimeout(data, count);
}

#ifdef Q_OS_UNIX

// Written straight to the descriptor: QSerialPort keeps what the system did
// not take and sends it later, and its clear(Output) would also withdraw bytes
// the system has already taken.
int TCommPortDriver::WriteWithTimeout(const char* data, int count) {
  const int fd = static_cast<int>(port_.handle());
  int taken = 0;
  while (taken < count) {
    const ssize_t written = ::write(fd, data + taken, static_cast<size_t>(count - taken));
    if (written > 0) {
      taken += static_cast<int>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      DeviceGone();
      break;
    }
    pollfd output{fd, POLLOUT, 0};
    const int ready = ::poll(&output, 1, kOutputTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // nothing taken for the whole output time-out
    if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      DeviceGone();
      break;
    }
  }
  return taken;
}

#else

// write and waitForBytesWritten run back to back: an event loop turn between
// them would let QSerialPort send the bytes itself and the wait then times out.
int TCommPortDriver::WriteWithTimeout(const char* data, int count) {
  if (port_.write(data, count) != count) {
    port_.clear(QSerialPort::Output);
    return 0;
  }
  qint64 pending = port_.bytesToWrite();
  while (pending > 0 && port_.isOpen()) {
    if (!port_.waitForBytesWritten(kOutputTimeoutMs) && port_.bytesToWrite() == pending) break;
    pending = port_.bytesToWrite();
  }
  if (!port_.isOpen()) return 0;
  // What the port did not take is abandoned, not sent later.
  if (pending > 0) port_.clear(QSerialPort::Output);
  port_.clearError();
  return count - static_cast<int>(pending);
}

#endif

void TCommPortDriver::PurgeQueues() {
  ++generation_;
  if (!port_.isOpen()) return;
  // The output needs no draining: SendBytes returns only once the system has
  // taken the bytes, and what it has taken is never withdrawn. clear(Input)
  // empties QSerialPort's buffer as well as the system's.
  port_.clear(QSerialPort::Input);
  port_.clearError();
}
