#pragma once

#include <optional>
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
  // Why a transfer ended early: the box to show, after a beep or not.
  struct Failure {
    bool beep;
    std::string text;
  };
  using Outcome = std::optional<Failure>;  // nothing: the image went out whole

  Outcome LoadAndSend();
  Outcome SendByLines(const ImageFile& image);
  Outcome SendByCharacters(const ImageFile& image);
  // Sends one line's wire form.
  Outcome SendLine(std::string_view line, CharacterPacer* pacer);
  // False when the port did not take it.
  bool SendByte(char byte, CharacterPacer* pacer, int ticks);
  void Tick(CharacterPacer& pacer, int ticks);
  void Complete();

  const VariantProfile& profile_;
  LinkState& link_;
  PortOps& port_;
  WindowOps& window_;
};

}  // namespace control
