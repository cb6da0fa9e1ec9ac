#include "commport/comm_port_driver.h"

#include <QMetaObject>
#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kPollPeriod(TCommPortDriver::kPollingDelayMs);

}  // namespace

TCommPortDriver::TCommPortDriver(QObject* parent)
    : TCommPortDriver(commport::MakeSerialDevice(), parent) {}

TCommPortDriver::TCommPortDriver(std::unique_ptr<commport::SerialDevice> device, QObject* parent)
    : QObject(parent), device_(device.release()) {
  device_->setParent(this);
  poll_.setObjectName(QStringLiteral("poll"));
  reopen_.setObjectName(QStringLiteral("reopen"));
  poll_.setSingleShot(true);
  poll_.setTimerType(Qt::PreciseTimer);
  connect(&poll_, &QTimer::timeout, this, &TCommPortDriver::Poll);
  reopen_.setInterval(kReopenDelayMs);
  connect(&reopen_, &QTimer::timeout, this, &TCommPortDriver::Reopen);
  connect(device_, &commport::SerialDevice::Readable, this, &TCommPortDriver::OnReadable);
}

TCommPortDriver::~TCommPortDriver() {
  ClosePort();
}

// The one place that starts and stops the timers and the notifier.
void TCommPortDriver::Become(State next) {
  state_ = next;
  if (next != State::kPolling) poll_.stop();
  if (next != State::kReopening) reopen_.stop();
  device_->SetWatching(next == State::kWaiting);
  switch (next) {
    case State::kPolling:
      ArmPoll();
      break;
    case State::kReopening:
      if (!reopen_.isActive()) reopen_.start();
      break;
    case State::kWaiting:
    case State::kClosed:
    case State::kHeld:
      break;
  }
}

bool TCommPortDriver::OpenPort() {
  if (device_->IsOpen()) return true;
  if (TryOpen()) return true;
  Become(State::kReopening);
  return false;
}

bool TCommPortDriver::TryOpen() {
  if (std::optional<commport::OpenFailure> failure =
          device_->Open(port_name_, speed_, kInputBufferSize)) {
    if (failure != last_failure_) {
      last_failure_ = failure;
      emit OpenFailed(*failure);
    }
    return false;
  }
  last_failure_.reset();
  pending_.clear();
  watchable_ = device_->WatchReadable();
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
  device_->Close();
  Become(State::kClosed);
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
  if (held) {
    if (state_ == State::kPolling || state_ == State::kWaiting) Become(State::kHeld);
    return;
  }
  if (state_ == State::kHeld) Become(State::kPolling);
  // What was read before the hold, or when the device went while held, is
  // handed on now, not once the device sends again (a lost device never
  // does). From the event queue, not from inside the core's own call.
  if (!pending_.empty()) ScheduleDelivery();
}

void TCommPortDriver::Poll() {
  if (state_ != State::kPolling) return;
  const std::optional<QByteArray> chunk = device_->ReadWaiting(kMaxChunkSize);
  if (!chunk) {
    DeviceGone();
    return;
  }
  Queue(*chunk);
  // A quiet line is watched by the device, where it can, instead of the
  // timer.
  Become(chunk->isEmpty() && watchable_ ? State::kWaiting : State::kPolling);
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

void TCommPortDriver::DeviceGone() {
  // The adapter was pulled or the pseudo-terminal closed. What the device sent
  // before it went is still delivered.
  for (;;) {
    const std::optional<QByteArray> chunk = device_->ReadWaiting(kMaxChunkSize);
    if (!chunk || chunk->isEmpty()) break;
    Queue(*chunk);
  }
  device_->Close();
  Become(State::kReopening);
  emit PortLost();
}

int TCommPortDriver::SendBytes(const char* data, int count) {
  if (!device_->IsOpen() || data == nullptr || count <= 0) return 0;
  const commport::SerialDevice::Written written = device_->Write(data, count, kOutputTimeoutMs);
  if (written.lost) DeviceGone();
  return written.taken;
}

int TCommPortDriver::SendEachByte(const char* data, int count) {
  if (!device_->IsOpen() || data == nullptr || count <= 0) return 0;
  const commport::SerialDevice::Written written = device_->WriteEach(data, count, kOutputTimeoutMs);
  if (written.lost) DeviceGone();
  return written.taken;
}

bool TCommPortDriver::WaitForOutputSent(std::chrono::milliseconds timeout) {
  if (!device_->IsOpen()) return false;
  return device_->WaitForOutputSent(static_cast<int>(timeout.count()));
}

void TCommPortDriver::PurgeQueues() {
  pending_.clear();
  if (!device_->IsOpen()) return;
  // The output is left alone: SendBytes returns only once the system has
  // taken the bytes, and what it has taken is never withdrawn.
  device_->PurgeInput();
}
