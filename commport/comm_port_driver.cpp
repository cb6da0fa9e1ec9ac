#include "commport/comm_port_driver.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>

#include "commport/open_failure.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

constexpr std::chrono::milliseconds kPollPeriod(TCommPortDriver::kPollingDelayMs);

}  // namespace

TCommPortDriver::TCommPortDriver(QObject* parent) : QObject(parent) {
  poll_.setObjectName(QStringLiteral("poll"));
  reopen_.setObjectName(QStringLiteral("reopen"));
  poll_.setSingleShot(true);
  poll_.setTimerType(Qt::PreciseTimer);
  connect(&poll_, &QTimer::timeout, this, &TCommPortDriver::Poll);
  reopen_.setInterval(kReopenDelayMs);
  connect(&reopen_, &QTimer::timeout, this, &TCommPortDriver::Reopen);
  connect(&port_, &QSerialPort::errorOccurred, this, &TCommPortDriver::OnPortError);
}

TCommPortDriver::~TCommPortDriver() {
  ClosePort();
}

// The one place that starts and stops the timers and the notifier.
void TCommPortDriver::Become(State next) {
  state_ = next;
  if (next != State::Polling) poll_.stop();
  if (next != State::Reopening) reopen_.stop();
  if (readable_) readable_->setEnabled(next == State::Waiting);
  switch (next) {
    case State::Polling:
      ArmPoll();
      break;
    case State::Reopening:
      if (!reopen_.isActive()) reopen_.start();
      break;
    case State::Waiting:
      // QSerialPort's own notifier on the same descriptor stays off.
      StopPortOwnReading();
      break;
    case State::Closed:
    case State::Held:
      break;
  }
}

bool TCommPortDriver::OpenPort() {
  if (port_.isOpen()) return true;
  if (TryOpen()) return true;
  Become(State::Reopening);
  return false;
}

bool TCommPortDriver::TryOpen() {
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
    const QString failure = commport::DescribeOpenFailure(
        device_, commport::ClassifyOpenFailure(device_, port_.error()), port_.errorString());
    port_.clearError();
    if (failure != lastFailure_) {
      lastFailure_ = failure;
      emit OpenFailed(failure);
    }
    return false;
  }
  lastFailure_.clear();
  // A port without modem lines (a pseudo-terminal) refuses these; that is no
  // reason to give up the port.
  port_.setDataTerminalReady(true);
  port_.setRequestToSend(true);
  port_.clear(QSerialPort::AllDirections);
  port_.clearError();
  // A device that went in the meantime was closed by OnPortError.
  if (!port_.isOpen()) return false;
  pending_.clear();
  StopPortOwnReading();
#ifdef Q_OS_UNIX
  readable_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(port_.handle()),
                                                QSocketNotifier::Read, this);
  readable_->setObjectName(QStringLiteral("readable"));
  readable_->setEnabled(false);
  connect(readable_.get(), &QSocketNotifier::activated, this, &TCommPortDriver::OnReadable);
#endif
  gridStart_ = Clock::now();
  Become(receivingHeld_ ? State::Held : State::Polling);
  return true;
}

void TCommPortDriver::Reopen() {
  if (state_ != State::Reopening) return;
  if (TryOpen()) emit PortOpened();
}

void TCommPortDriver::ClosePort() {
  pending_.clear();
  CloseDevice();
  Become(State::Closed);
}

void TCommPortDriver::CloseDevice() {
  // The notifier goes before the descriptor it watches.
  readable_.reset();
  if (port_.isOpen()) port_.close();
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

// The next instant of the grid after now, never one already passed: the grid
// is not shifted by a poll that ran late.
void TCommPortDriver::ArmPoll() {
  const Clock::duration sinceStart = Clock::now() - gridStart_;
  const auto periods = sinceStart / kPollPeriod + 1;
  const Clock::duration untilNext = gridStart_ + periods * kPollPeriod - Clock::now();
  // Rounded up: a poll before its instant would cut the chunk early.
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(untilNext);
  poll_.start(std::max(delay, std::chrono::milliseconds(0)));
}

void TCommPortDriver::OnReadable() {
  if (state_ != State::Waiting) return;
  // Bytes came (or the device went): read them at the grid's next instant.
  Become(State::Polling);
}

void TCommPortDriver::HoldReceiving(bool held) {
  receivingHeld_ = held;
  if (held && (state_ == State::Polling || state_ == State::Waiting)) Become(State::Held);
  if (!held && state_ == State::Held) {
    Become(State::Polling);
    // Handed on from the event queue, not from inside the core's own call.
    if (!pending_.empty()) ScheduleDelivery();
  }
}

void TCommPortDriver::Poll() {
  if (state_ != State::Polling) return;
  // Line errors are not reported; whatever the port flagged is forgotten.
  if (port_.error() != QSerialPort::NoError) port_.clearError();
  const std::optional<QByteArray> chunk = ReadWaiting();
  if (!chunk) {
    DeviceGone();
    return;
  }
  Queue(*chunk);
#ifdef Q_OS_UNIX
  // A quiet line is watched by the notifier instead of the timer.
  Become(chunk->isEmpty() ? State::Waiting : State::Polling);
#else
  Become(State::Polling);
#endif
}

#ifdef Q_OS_UNIX

std::optional<QByteArray> TCommPortDriver::ReadWaiting() {
  if (!port_.isOpen()) return std::nullopt;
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
  if (ready == 0) return QByteArray();
  if (ready < 0 || (input.revents & POLLNVAL) != 0) return std::nullopt;
  QByteArray chunk(kMaxChunkSize, Qt::Uninitialized);
  ssize_t got = 0;
  do {
    got = ::read(fd, chunk.data(), static_cast<size_t>(chunk.size()));
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    chunk.truncate(static_cast<qsizetype>(got));
    return chunk;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return QByteArray();
  // Readable with nothing to read, or a read error: the adapter was pulled or
  // the other end of the pseudo-terminal closed.
  return std::nullopt;
}

#else

std::optional<QByteArray> TCommPortDriver::ReadWaiting() {
  if (!port_.isOpen()) return std::nullopt;
  if (port_.bytesAvailable() <= 0) return QByteArray();
  return port_.read(kMaxChunkSize);
}

#endif

void TCommPortDriver::Queue(const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  pending_.push_back(chunk);
  ScheduleDelivery();
}

void TCommPortDriver::ScheduleDelivery() {
  if (deliveryQueued_) return;
  // Delivered from the event queue rather than from the timer: Qt does not
  // run a timer's slot again while it is still running, so a box opened by
  // the receiver would otherwise stop the poll until it closed.
  deliveryQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        deliveryQueued_ = false;
        DeliverPending();
      },
      Qt::QueuedConnection);
}

void TCommPortDriver::DeliverPending() {
  // A receiver that holds the port gets nothing more until it lets go; one
  // that opens a box gets the next chunks from inside its loop.
  while (!receivingHeld_ && !pending_.empty()) {
    const QByteArray chunk = std::move(pending_.front());
    pending_.pop_front();
    emit ReceiveData(chunk);
  }
}

void TCommPortDriver::OnPortError(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
      // Qt would report the failed read again at every turn of the event loop.
      if (port_.isOpen()) DeviceGone();
      break;
    default:
      break;
  }
}

void TCommPortDriver::DeviceGone() {
  // The adapter was pulled or the pseudo-terminal closed. What the device sent
  // before it went is still delivered.
  for (;;) {
    const std::optional<QByteArray> chunk = ReadWaiting();
    if (!chunk || chunk->isEmpty()) break;
    Queue(*chunk);
  }
  CloseDevice();
  Become(State::Reopening);
  emit PortLost();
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
  pending_.clear();
  if (!port_.isOpen()) return;
  // The output is left alone: SendBytes returns only once the system has
  // taken the bytes, and what it has taken is never withdrawn. clear(Input)
  // empties QSerialPort's buffer as well as the system's.
  port_.clear(QSerialPort::Input);
  port_.clearError();
  StopPortOwnReading();
}
