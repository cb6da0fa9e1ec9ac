#pragma once

#include <string>
#include <string_view>

#include "control/image_file.h"
#include "control/link_state.h"
#include "control/pacing.h"
#include "control/port_ops.h"
#include "control/variant_profile.h"
#include "control/window_ops.h"

namespace control {

// Streams the image to the loader, one byte per send, stepping the progress
// bar; on success tells the operator and disarms the dialogue.
class ImageTransfer {
 public:
  ImageTransfer(const VariantProfile& profile, LinkState& link, PortOps& port, WindowOps& window)
      : profile_(profile), link_(link), port_(port), window_(window) {}

  void SendImage();

 private:
  bool SendByLines(ImageFile& file);
  bool SendByCharacters(ImageFile& file);
  // Sends one line's wire form; false after reporting a refused byte.
  bool SendLine(std::string_view line, CharacterPacer* pacer);
  void Tick(CharacterPacer& pacer, int ticks);
  void RefuseFile(std::string_view text);
  void Complete(ImageFile& file);

  const VariantProfile& profile_;
  LinkState& link_;
  PortOps& port_;
  WindowOps& window_;
};

}  // namespace control
