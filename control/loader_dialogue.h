#pragma once

#include "control/dialogue_observer.h"
#include "control/image_transfer.h"
#include "control/link_state.h"
#include "control/port_ops.h"
#include "control/variant_profile.h"
#include "control/window_ops.h"

namespace control {

// Answers the boot loader's prompts while the dialogue is armed.
class LoaderDialogue {
 public:
  LoaderDialogue(const VariantProfile& profile, LinkState& link, PortOps& port, WindowOps& window,
                 ImageTransfer& transfer, DialogueObserver& observer)
      : profile_(profile),
        link_(link),
        port_(port),
        window_(window),
        transfer_(transfer),
        observer_(observer) {}

  void HandleDeviceLine(const DeviceLine& line);
  // A line while disarmed is not answered; the loader's report of its flash
  // is still news to the observer.
  void HandleLineWhileDisarmed(const DeviceLine& line);

 private:
  // Command bytes go out alone; their result is not examined.
  void Send(char command) { port_.SendBytes(&command, 1); }

  const VariantProfile& profile_;
  LinkState& link_;
  PortOps& port_;
  WindowOps& window_;
  ImageTransfer& transfer_;
  DialogueObserver& observer_;
};

}  // namespace control
