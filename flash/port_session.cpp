#include "flash/port_session.h"

#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>

namespace flash {

namespace {

std::string SecondsText(std::chrono::milliseconds duration) {
  char text[32];
  if (duration.count() % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(duration.count() / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(duration.count()) / 1000.0);
  }
  return text;
}

}  // namespace

PortSession::PortSession(const PortSetup& setup, EventLog& log)
    : setup_(setup), log_(log), control_(*setup.profile, link_, port_, *this, *this) {
  deadline_.setSingleShot(true);
  // Never early: a coarse timer may fire a twentieth before its time.
  deadline_.setTimerType(Qt::PreciseTimer);
  deadline_.setInterval(setup_.timeout);
  connect(&deadline_, &QTimer::timeout, this, &PortSession::DeadlinePassed);
  connect(&CommPortDriver, &TCommPortDriver::ReceiveData, this,
          &PortSession::CommPortDriverReceiveData);
  connect(&CommPortDriver, &TCommPortDriver::PortLost, this, &PortSession::CommPortDriverPortLost);
  connect(&CommPortDriver, &TCommPortDriver::PortOpened, this,
          &PortSession::CommPortDriverPortOpened);
  connect(&CommPortDriver, &TCommPortDriver::OpenFailed, this,
          &PortSession::CommPortDriverOpenFailed);
}

PortSession::~PortSession() = default;

PortOutcome PortSession::Run() {
  const auto started = std::chrono::steady_clock::now();
  link_.ImageFileName = setup_.image_path;
  CommPortDriver.SetComPort(QFile::decodeName(QByteArray::fromStdString(setup_.device)));
  CommPortDriver.SetComPortSpeed(TCommPortDriver::kDefaultSpeed);
  if (!CommPortDriver.OpenPort()) {
    // No retries: the operator learns at once, with the reason.
    CommPortDriver.ClosePort();
    const std::string reason =
        last_open_failure_.empty() ? setup_.device + ": could not be opened" : last_open_failure_;
    Post(EventKind::kNotice, "Error: could not connect: " + reason);
    Finish(kExitNoPort, reason);
  } else {
    opened_ = true;
    Post(EventKind::kStatus, "Connected, Press reset key");
    control_.StartDialogue();
    deadline_.start();
    if (!finished_) loop_.exec();
  }
  // A flashed port has nothing left to send: the core's transfer is complete
  // only once its last byte has left the port.
  CommPortDriver.ClosePort();
  outcome_.bytes_sent = bytes_sent_;
  outcome_.took = std::chrono::steady_clock::now() - started;
  return outcome_;
}

void PortSession::Interrupt(const std::string& reason) {
  stop_ = true;
  QMetaObject::invokeMethod(
      this,
      [this, reason] {
        // A port whose outcome came first keeps it.
        if (finished_) return;
        outcome_.interrupted = true;
        Finish(kExitRefused, reason);
      },
      Qt::QueuedConnection);
}

void PortSession::CommPortDriverReceiveData(const QByteArray& chunk) {
  if (finished_) return;
  control_.CommPortDriverReceiveData(chunk.constData(), static_cast<std::int32_t>(chunk.size()));
}

void PortSession::CommPortDriverPortLost() {
  // As in the tools: the device's next boot, once the port is back, runs its
  // whole road.
  control_.PortLost();
}

void PortSession::CommPortDriverPortOpened() {
  Post(EventKind::kNotice, setup_.device + " is open again");
}

void PortSession::CommPortDriverOpenFailed(const commport::OpenFailure& failure) {
  last_open_failure_ = commport::OpenFailureText(failure).toStdString();
  // The first failure is the outcome of Run; those of later retries are news.
  if (opened_) Post(EventKind::kNotice, last_open_failure_);
}

void PortSession::DeadlinePassed() {
  std::string reason;
  const std::string seconds = SecondsText(setup_.timeout);
  if (!CommPortDriver.PortIsOpen()) {
    reason = "the port was lost and has not come back within " + seconds;
  } else if (last_status_.empty()) {
    reason = "no boot within " + seconds + ": was the device reset?";
  } else if (image_sent_) {
    reason = "no \"Program ... complete\" within " + seconds + " of the image";
  } else {
    reason = "nothing more from the loader within " + seconds + " after \"" + last_status_ + "\"";
  }
  Post(EventKind::kNotice, "timed out: " + reason);
  Finish(kExitTimedOut, reason);
}

void PortSession::AppendConsoleLine(std::string_view line) {
  Post(EventKind::kLine, line);
}

void PortSession::SetStatusText(std::string_view text) {
  Post(EventKind::kStatus, text);
  if (finished_) return;
  last_status_ = std::string(text);
  Step();
}

void PortSession::ShowInfoBox(std::string_view text) {
  // A box after the outcome comes from a transfer the port no longer took;
  // it tells nothing. Nor does one from a transfer that Interrupt stopped:
  // its own call decides. What a box means comes from the observer's call
  // that follows it.
  if (finished_ || stop_) return;
  Post(EventKind::kBox, text);
  last_box_ = std::string(text);
}

void PortSession::ImageRequested() {
  if (finished_) return;
  sending_ = true;
  transfer_sent_ = 0;
  percent_told_ = -1;
}

void PortSession::TransferComplete() {
  if (finished_ || stop_) return;
  EndProgress();
  image_sent_ = true;
  if (!setup_.wait_complete) {
    Finish(kExitFlashed, last_box_);
    return;
  }
  Step();
}

void PortSession::TransferFailed(const control::TransferFailure& /*failure*/) {
  Refused();
}

void PortSession::ImageRefused(const control::ImageRefusal& /*refusal*/) {
  Refused();
}

void PortSession::Refused() {
  if (finished_ || stop_) return;
  EndProgress();
  Finish(kExitRefused, last_box_);
}

// The loader asks to erase once more; as in the tools, it is answered on.
void PortSession::EraseRefused() {
  if (finished_ || stop_) return;
  Step();
}

// Only the report that follows a whole image ends a run that waits for it.
void PortSession::ProgrammingComplete() {
  if (finished_ || !setup_.wait_complete || !image_sent_) return;
  Post(EventKind::kStatus, "Programming complete");
  Finish(kExitFlashed, "Programming complete");
}

void PortSession::PortLost() {
  Post(EventKind::kNotice, "lost " + setup_.device + "; trying to open it again every second");
}

void PortSession::Post(EventKind kind, std::string_view text) {
  Event event;
  event.port = setup_.device;
  event.kind = kind;
  event.text = text;
  event.bytes_sent = bytes_sent_;
  log_.Post(event);
}

void PortSession::Step() {
  deadline_.start();
}

int PortSession::CountingPort::SendBytes(const char* data, int count) {
  if (session_.stop_ || session_.finished_) return 0;
  const int sent = session_.CommPortDriver.SendBytes(data, count);
  if (sent > 0) session_.Sent(sent);
  return sent;
}

int PortSession::CountingPort::SendEachByte(const char* data, int count) {
  if (session_.stop_ || session_.finished_) return 0;
  const int sent = session_.CommPortDriver.SendEachByte(data, count);
  if (sent > 0) session_.Sent(sent);
  return sent;
}

void PortSession::Sent(int count) {
  bytes_sent_ += static_cast<std::uint64_t>(count);
  if (!sending_ || setup_.image_wire_bytes == 0) return;
  transfer_sent_ += static_cast<std::uint64_t>(count);
  const auto percent = static_cast<int>(
      std::min<std::uint64_t>(100, transfer_sent_ * 100 / setup_.image_wire_bytes));
  if (percent == percent_told_) return;
  percent_told_ = percent;
  log_.Progress(setup_.device, percent, transfer_sent_, setup_.image_wire_bytes, bytes_sent_);
}

void PortSession::EndProgress() {
  if (!sending_) return;
  sending_ = false;
  log_.TransferEnded(setup_.device);
}

void PortSession::Finish(int status, std::string reason) {
  if (finished_) return;
  finished_ = true;
  outcome_.status = status;
  outcome_.reason = std::move(reason);
  // Nothing more is answered, and the port takes nothing more (CountingPort).
  link_.Active = false;
  deadline_.stop();
  EndProgress();
  loop_.exit(0);
}

}  // namespace flash
