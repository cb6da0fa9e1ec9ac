#pragma once

#include <cstdint>

#include "control/image_transfer.h"
#include "control/line_assembler.h"
#include "control/link_state.h"
#include "control/loader_dialogue.h"
#include "control/port_ops.h"
#include "control/variant_profile.h"
#include "control/window_ops.h"

namespace control {

// The device logic of one program: received lines, the console cap, the
// capture log, the loader dialogue and the image transfer.
class DeviceControl {
 public:
  static constexpr int kConsoleCap = 500;
  static constexpr int kMaxNestedEntries = 16;

  DeviceControl(const VariantProfile& profile, LinkState& link, PortOps& port, WindowOps& window);

  // The receive event, once per polled chunk. It may be entered again while a
  // box opened further down is showing; the chunk is copied at once and lines
  // are handled in the order their bytes arrived, whichever entry runs them.
  void CommPortDriverReceiveData(const char* DataPtr, std::int32_t DataSize);

  // "Start": arm the dialogue. Nothing is sent.
  void StartDialogue();

  // "Open File" and "Close File" of the capture log.
  void OpenCaptureLog();
  void CloseCaptureLog();

  // Exposed for the window and for tests; normally reached through the
  // receive event.
  void HandleDeviceLine(const DeviceLine& line) { dialogue_.HandleDeviceLine(line); }
  void SendImage() { transfer_.SendImage(); }

 private:
  void Deliver(const DeviceLine& line);

  const VariantProfile& profile_;
  LinkState& link_;
  WindowOps& window_;
  LineAssembler assembler_;
  int entries_ = 0;  // receive handler calls under way, nested by boxes
  ImageTransfer transfer_;
  LoaderDialogue dialogue_;
};

}  // namespace control
