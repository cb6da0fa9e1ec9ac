#pragma once

// Checks shared by the image tests that run everywhere and those that need a
// POSIX system (FIFOs, devices, /proc).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/control_fakes.h"

namespace controltest {

// Puts something at the given path.
using MakeFile = std::function<void(const std::filesystem::path&)>;

// An S-record line of type `type` whose count and checksum fit `hex`, the
// address and data digits.
inline std::string MakeRecord(char type, const std::string& hex) {
  const unsigned count = static_cast<unsigned>(hex.size() / 2 + 1);
  unsigned sum = count;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    sum += static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16));
  }
  char ends[2][3];
  std::snprintf(ends[0], sizeof ends[0], "%02X", count);
  std::snprintf(ends[1], sizeof ends[1], "%02X", ~sum & 0xFFu);
  return std::string("S") + type + ends[0] + hex + ends[1];
}

inline const std::vector<const control::VariantProfile*> kBothPrograms = {&imageloader::kProfile,
                                                                          &portwatch::kProfile};

// A refused image: its box alone, after a beep; nothing sent, the bar still,
// the dialogue still armed.
inline void ExpectRefused(const testsupport::ControlRig& rig, const std::string& text) {
  EXPECT_EQ(rig.window.boxes, (std::vector<std::string>{text}));
  const auto box = std::find(rig.log.events.begin(), rig.log.events.end(), "box:" + text);
  ASSERT_NE(box, rig.log.events.begin());
  EXPECT_EQ(*(box - 1), "beep");
  EXPECT_EQ(rig.port.send_calls, 0);
  EXPECT_EQ(rig.window.steps, 0);
  EXPECT_TRUE(rig.link.Active);
  EXPECT_FALSE(rig.window.start_enabled);
}

// Whatever `make` put where the program looks for its image is refused as a
// file that cannot be opened: beep, "FILE open Error", nothing on the wire,
// the dialogue still armed.
inline void ExpectImageNotLoaded(const control::VariantProfile& profile, const MakeFile& make) {
  SCOPED_TRACE(std::string(profile.ImageFile));
  testsupport::ScratchDirectory scratch;
  testsupport::ControlRig rig(profile);
  make(scratch.Path() / rig.link.ImageFileName);
  rig.Start();
  rig.Receive("Download Now\r\n");
  ExpectRefused(rig, "FILE open Error");
}

// An image whose every line goes out in both programs but the first, which
// portwatch alone sends.
inline const std::string kChangingImage =
    "S00600004844521B\r\nS1030000FC\r\nS1050010AABB85\r\nS9030000FC\r\n";
inline std::string ChangingImageWire(const control::VariantProfile& profile) {
  using namespace std::string_literals;
  const std::string rest = "S1\x03\x00\x00\xFC\rS1\x05\x00\x10\xAA\xBB\x85\rS9\x03\x00\x00\xFC\r"s;
  if (profile.Pacing == control::TransferPacing::kByLines) return rest;
  return "S0\x06\x00\x00\x48\x44\x52\x1B\r"s + rest;
}

// `change` is done to the image file once its first byte has gone out; the
// device still gets the image as it was at the prompt, and the transfer
// completes.
inline void ExpectSentAsLoaded(const control::VariantProfile& profile, const MakeFile& change) {
  SCOPED_TRACE(std::string(profile.ImageFile));
  testsupport::ScratchDirectory scratch;
  testsupport::ControlRig rig(profile);
  const std::filesystem::path image = scratch.Path() / rig.link.ImageFileName;
  scratch.Write(rig.link.ImageFileName, kChangingImage);
  rig.Start();
  rig.port.fail_send = [&](int call) {
    if (call == 1) change(image);
    return false;
  };
  rig.Receive("Download Now\r\n");

  EXPECT_EQ(rig.port.wire, ChangingImageWire(profile));
  EXPECT_EQ(rig.window.boxes, (std::vector<std::string>{"Transfer Compelete"}));
  EXPECT_FALSE(rig.link.Active);
}

}  // namespace controltest
