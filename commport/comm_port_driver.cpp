#include "commport/comm_port_driver.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>

#include "commport/open_failure.h"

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
  if (next != State::kPolling) poll_.stop();
  if (next != State::kReopening) reopen_.stop();
  if (readable_) readable_->setEnabled(next == State::kWaiting);
  switch (next) {
    case State::kPolling:
      ArmPoll();
      break;
    case State::kReopening:
      if (!reopen_.isActive()) reopen_.start();
      break;
    case State::kWaiting:
      // QSerialPort's own notifier on the same descriptor stays off.
      StopPortOwnReading();
      break;
    case State::kClosed:
    case State::kHeld:
      break;
  }
}

bool TCommPortDriver::OpenPort() {
  if (port_.isOpen()) return true;
  if (TryOpen()) return true;
  Become(State::kReopening);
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
    if (failure != last_failure_) {
      last_failure_ = failure;
      emit OpenFailed(failure);
    }
    return false;
  }
  last_failure_.clear();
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
  WatchReadable();
  grid_start_ = Clock::now();
  Become(receiving_held_ ? State::kHeld : State::kPolling);
  return true;
}

void TCommPortDriver::Reopen() {
  if (state_ != State::kReopening) return;
  if (TryOpen()) emit PortOpened();
}

void TCommPortDriver::ClosePort() {
  pending_.clear();
  CloseDevice();
  Become(State::kClosed);
}

void TCommPortDriver::CloseDevice() {
  // The notifier goes before the descriptor it watches.
  readable_.reset();
  if (port_.isOpen()) port_.close();
}

// The next instant of the grid after now, never one already passed: the grid
// is not shifted by a poll that ran late.
void TCommPortDriver::ArmPoll() {
  const Clock::duration since_start = Clock::now() - grid_start_;
  const auto periods = since_start / kPollPeriod + 1;
  const Clock::duration until_next = grid_start_ + periods * kPollPeriod - Clock::now();
  // Rounded up: a poll before its instant would cut the chunk early.
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(until_next);
  poll_.start(std::max(delay, std::chrono::milliseconds(0)));
}

void TCommPortDriver::OnReadable() {
  if (state_ != State::kWaiting) return;
  // Bytes came (or the device went): read them at the grid's next instant.
  Become(State::kPolling);
}

void TCommPortDriver::HoldReceiving(bool held) {
  receiving_held_ = held;
  if (held && (state_ == State::kPolling || state_ == State::kWaiting)) Become(State::kHeld);
  if (!held && state_ == State::kHeld) {
    Become(State::kPolling);
    // Handed on from the event queue, not from inside the core's own call.
    if (!pending_.empty()) ScheduleDelivery();
  }
}

void TCommPortDriver::Poll() {
  if (state_ != State::kPolling) return;
  // Line errors are not reported; whatever the port flagged is forgotten.
  if (port_.error() != QSerialPort::NoError) port_.clearError();
  const std::optional<QByteArray> chunk = ReadWaiting();
  if (!chunk) {
    DeviceGone();
    return;
  }
  Queue(*chunk);
  // A quiet line is watched by the notifier, where there is one, instead of
  // the timer.
  Become(chunk->isEmpty() && readable_ ? State::kWaiting : State::kPolling);
}

void TCommPortDriver::Queue(const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  pending_.push_back(chunk);
  ScheduleDelivery();
}

void TCommPortDriver::ScheduleDelivery() {
  if (delivery_queued_) return;
  // Delivered from the event queue rather than from the timer: Qt does not
  // run a timer's slot again while it is still running, so a box opened by
  // the receiver would otherwise stop the poll until it closed.
  delivery_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        delivery_queued_ = false;
        DeliverPending();
      },
      Qt::QueuedConnection);
}

void TCommPortDriver::DeliverPending() {
  // A receiver that holds the port gets nothing more until it lets go; one
  // that opens a box gets the next chunks from inside its loop.
  while (!receiving_held_ && !pending_.empty()) {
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
  Become(State::kReopening);
  emit PortLost();
}

int TCommPortDriver::SendBytes(const char* data, int count) {
  if (!port_.isOpen() || data == nullptr || count <= 0) return 0;
  return WriteWithTimeout(data, count);
}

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
