#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "control/dialogue_observer.h"
#include "control/image_file.h"
#include "control/link_state.h"
#include "control/pacing.h"
#include "control/port_ops.h"
#include "control/variant_profile.h"
#include "control/window_ops.h"
#include "control/wire_form.h"

namespace control {

// Streams the image to the loader, one byte per send, stepping the progress
// bar; on success tells the operator and disarms the dialogue.
class ImageTransfer {
 public:
  ImageTransfer(const VariantProfile& profile, LinkState& link, PortOps& port, WindowOps& window,
                DialogueObserver& observer)
      : profile_(profile), link_(link), port_(port), window_(window), observer_(observer) {}

  void SendImage();

 private:
  // Why a transfer ended early; nothing: the image went out whole.
  using Ending = std::optional<std::variant<ImageRefusal, TransferFailure>>;

  Ending LoadAndSend();
  Ending SendByLines(const ImageFile& image);
  Ending SendByCharacters(const ImageFile& image);
  // Sends the wire form of line `number`.
  std::optional<TransferFailure> SendLine(std::string_view line, std::uint64_t number,
                                          CharacterPacer* pacer);
  // Up to this many of a line's wire bytes go to the port in one call, each
  // still sent on its own.
  static constexpr int kRunSize = 64;
  struct WireRun {
    char bytes[kRunSize];
    WirePart parts[kRunSize];
    int size = 0;
  };
  // Sends the run and empties it; false when the port did not take all of
  // it, `refused` then the part of the first byte not taken.
  bool SendRun(WireRun& run, CharacterPacer* pacer, WirePart& refused);
  void Tick(CharacterPacer& pacer, int ticks);
  void Fail(const ImageRefusal& refusal);
  void Fail(const TransferFailure& failure);
  void Complete();

  const VariantProfile& profile_;
  LinkState& link_;
  PortOps& port_;
  WindowOps& window_;
  DialogueObserver& observer_;
  // Wire bytes the port took in the transfer under way, and the number of
  // the last line they came from.
  std::uint64_t sent_ = 0;
  std::uint64_t last_line_ = 0;
};

}  // namespace control
