#pragma once

#include <cstddef>
#include <cstdint>

#include "control/dialogue_observer.h"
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
  // Received bytes that may wait behind open boxes (counted as in
  // LineAssembler::WaitingBytes). At this bound the port is held; it reads
  // again once half has been handled, so that it does not flap at the bound.
  static constexpr std::size_t kMaxWaitingBytes = 64 * 1024;

  // The windowed programs: the operator reads the outcomes in the boxes.
  DeviceControl(const VariantProfile& profile, LinkState& link, PortOps& port, WindowOps& window);
  // Every outcome is told to `observer` too.
  DeviceControl(const VariantProfile& profile, LinkState& link, PortOps& port, WindowOps& window,
                DialogueObserver& observer);

  // The receive event, once per polled chunk. It may be entered again while a
  // box opened further down is showing; the chunk is copied at once and lines
  // are handled in the order their bytes arrived, whichever entry runs them.
  // Nothing taken is dropped but by a purge; while too much waits, the port
  // is held.
  void CommPortDriverReceiveData(const char* DataPtr, std::int32_t DataSize);

  // "Start": arm the dialogue. Nothing is sent.
  void StartDialogue();

  // The port went away (the adapter pulled, the line hung up). The device's
  // boot is over as far as the dialogue goes: its next boot runs the whole
  // road, "L" at its first "OKAY" included, and the line the lost device left
  // unfinished is dropped rather than glued to the first line of that boot.
  void PortLost();

  // "Open File" and "Close File" of the capture log.
  void OpenCaptureLog();
  void CloseCaptureLog();

  // What waits to be handled, for tests.
  std::size_t WaitingBytes() const { return assembler_.WaitingBytes(); }

 private:
  // The port as the dialogue and the transfer see it. A purge discards what
  // was received and not yet delivered, and the unfinished line carried to
  // the next chunk is exactly that, so it goes with the port's queues.
  class PurgingPort : public PortOps {
   public:
    PurgingPort(PortOps& port, LineAssembler& assembler) : port_(port), assembler_(assembler) {}
    int SendBytes(const char* data, int count) override { return port_.SendBytes(data, count); }
    int SendEachByte(const char* data, int count) override {
      return port_.SendEachByte(data, count);
    }
    void PurgeQueues() override {
      port_.PurgeQueues();
      assembler_.DropUnfinished();
    }
    bool PortIsOpen() const override { return port_.PortIsOpen(); }
    bool WaitForOutputSent() override { return port_.WaitForOutputSent(); }
    void HoldReceiving(bool held) override { port_.HoldReceiving(held); }

   private:
    PortOps& port_;
    LineAssembler& assembler_;
  };

  void Deliver(const DeviceLine& line);
  void HoldReceivingWhileFull();

  const VariantProfile& profile_;
  LinkState& link_;
  PortOps& port_;
  WindowOps& window_;
  IgnoreDialogueOutcomes ignored_;
  DialogueObserver& observer_;
  LineAssembler assembler_;
  PurgingPort purging_port_{port_, assembler_};
  int entries_ = 0;  // receive handler calls under way, nested by boxes
  bool receiving_held_ = false;
  // Lost, and no chunk since it opened again.
  bool port_lost_ = false;
  ImageTransfer transfer_;
  LoaderDialogue dialogue_;
};

}  // namespace control
