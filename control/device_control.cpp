#include "control/device_control.h"

#include <string>
#include <string_view>

namespace control {

DeviceControl::DeviceControl(const VariantProfile& profile, LinkState& link, PortOps& port,
                             WindowOps& window)
    : DeviceControl(profile, link, port, window, ignored_) {}

DeviceControl::DeviceControl(const VariantProfile& profile, LinkState& link, PortOps& port,
                             WindowOps& window, DialogueObserver& observer)
    : profile_(profile),
      link_(link),
      port_(port),
      window_(window),
      observer_(observer),
      transfer_(profile, link, purging_port_, window, observer_),
      dialogue_(profile, link, purging_port_, window, transfer_, observer_) {}

void DeviceControl::CommPortDriverReceiveData(const char* DataPtr, std::int32_t DataSize) {
  // The first chunk since the port came back (the driver delivers nothing it
  // read before the loss once it has opened again): the line the lost device
  // left unfinished is dropped, not glued to the new bytes, and an "OKAY" it
  // printed last, answered into the closed port, is forgotten.
  if (port_lost_ && port_.PortIsOpen()) {
    port_lost_ = false;
    link_.OkayCount = 0;
    assembler_.DropUnfinished();
  }
  if (DataPtr != nullptr && DataSize > 0) {
    assembler_.Append(std::string_view(DataPtr, static_cast<std::size_t>(DataSize)));
  }
  // Each box opened further down lets a newer chunk in here; past a bound the
  // bytes only queue, so a device that keeps prompting cannot nest boxes until
  // the stack runs out. An outer entry handles them once its box closes.
  if (entries_ < kMaxNestedEntries) {
    ++entries_;
    while (std::optional<DeviceLine> line = assembler_.TakeLine()) {
      // The line may open a box, and the lines behind it then wait.
      HoldReceivingWhileFull();
      Deliver(*line);
    }
    --entries_;
  }
  HoldReceivingWhileFull();

  window_.RepaintConsole();
  // Cleared, not trimmed: the operator sees a fresh page.
  if (window_.ConsoleLineCount() > kConsoleCap) window_.ClearConsole();
}

void DeviceControl::Deliver(const DeviceLine& line) {
  switch (profile_.LinesWhileArmed) {
    case ArmedConsole::kShownThenAnswered:
      window_.AppendConsoleLine(line);
      if (link_.Active) {
        dialogue_.HandleDeviceLine(line);
      } else {
        dialogue_.HandleLineWhileDisarmed(line);
      }
      break;
    case ArmedConsole::kAnsweredOnly:
      if (link_.Active) {
        dialogue_.HandleDeviceLine(line);
      } else {
        window_.AppendConsoleLine(line);
        if (link_.Logging && !link_.LogFile.WriteLine(line)) {
          // Closed before the box: lines arriving while it is showing are
          // not written, so one failure gives one box.
          CloseCaptureLog();
          window_.Beep();
          window_.ShowInfoBox("output:FILE write Error");
        }
        dialogue_.HandleLineWhileDisarmed(line);
      }
      break;
  }
}

// Held from the bound until half of it is left, so that the port does not
// flap at the bound. Every chunk is looked at before the next can come in,
// and a chunk polled before the hold took effect is still taken: the bound is
// passed by two chunks at most, and what the port has not read waits in the
// system's queue and on the line.
void DeviceControl::HoldReceivingWhileFull() {
  const std::size_t waiting = assembler_.WaitingBytes();
  const bool full = receiving_held_ ? waiting >= kMaxWaitingBytes / 2 : waiting >= kMaxWaitingBytes;
  if (full == receiving_held_) return;
  receiving_held_ = full;
  port_.HoldReceiving(full);
}

// EraseCount stays: only "Start" sets it back, so the erase attempts of one
// armed period are counted across boots. The unfinished line is not dropped
// yet: chunks the port read before it went may still be on their way, and
// may finish it.
void DeviceControl::PortLost() {
  link_.OkayCount = 0;
  port_lost_ = true;
  observer_.PortLost();
}

void DeviceControl::StartDialogue() {
  window_.EnableStartButton(false);
  link_.Active = true;
  link_.OkayCount = 0;
  link_.EraseCount = 0;
}

void DeviceControl::OpenCaptureLog() {
  if (!link_.LogFile.Open(std::string(profile_.CaptureFile))) {
    window_.Beep();
    window_.ShowInfoBox("output:FILE open Error");
    return;
  }
  link_.Logging = true;
  window_.EnableOpenFileButton(false);
}

void DeviceControl::CloseCaptureLog() {
  link_.LogFile.Close();
  link_.Logging = false;
  window_.EnableOpenFileButton(true);
}

}  // namespace control
