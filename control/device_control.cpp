#include "control/device_control.h"

#include <string>
#include <string_view>

namespace control {

DeviceControl::DeviceControl(const VariantProfile& profile, LinkState& link, PortOps& port,
                             WindowOps& window)
    : profile_(profile),
      link_(link),
      window_(window),
      transfer_(profile, link, port, window),
      dialogue_(profile, link, port, window, transfer_) {}

void DeviceControl::CommPortDriverReceiveData(const char* DataPtr, std::int32_t DataSize) {
  if (DataPtr != nullptr && DataSize > 0) {
    assembler_.Append(std::string_view(DataPtr, static_cast<std::size_t>(DataSize)));
  }
  // Each box opened further down lets a newer chunk in here; past a bound the
  // bytes only queue, so a device that keeps prompting cannot nest boxes until
  // the stack runs out. An outer entry handles them once its box closes.
  if (entries_ < kMaxNestedEntries) {
    ++entries_;
    while (std::optional<DeviceLine> line = assembler_.TakeLine()) Deliver(*line);
    --entries_;
  }

  window_.RepaintConsole();
  // Cleared, not trimmed: the operator sees a fresh page.
  if (window_.ConsoleLineCount() > kConsoleCap) window_.ClearConsole();
}

void DeviceControl::Deliver(const DeviceLine& line) {
  switch (profile_.LinesWhileArmed) {
    case ArmedConsole::ShownThenAnswered:
      window_.AppendConsoleLine(line);
      if (link_.Active) HandleDeviceLine(line);
      break;
    case ArmedConsole::AnsweredOnly:
      if (link_.Active) {
        HandleDeviceLine(line);
      } else {
        window_.AppendConsoleLine(line);
        if (link_.Logging && !link_.LogFile.WriteLine(line)) {
          // Closed before the box: lines arriving while it is showing are
          // not written, so one failure gives one box.
          CloseCaptureLog();
          window_.Beep();
          window_.ShowInfoBox("output:FILE write Error");
        }
      }
      break;
  }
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
