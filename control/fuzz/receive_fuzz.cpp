// Arbitrary chunk sequences through the receive path of both programs, with
// boxes that re-enter the handler and sends that fail at random points. While
// a box is open the device may prompt again (so boxes nest up to the cap) and
// flood; the port is polled as the serial layer does, honouring the hold but
// for one chunk already polled, and it may be lost and come back. The images are written to the
// current directory, where the programs look.
//
// Checked on every input:
//  - imageloader shows every line, in the order its bytes arrived, nothing
//    lost but the unfinished line at each purge and the one a lost port left
//    when it is back; portwatch shows a subsequence of them;
//  - the console holds at most the cap's rows after every chunk;
//  - the bytes waiting to be handled never pass the bound by more than two
//    chunks; holds and releases alternate, and nothing is held once every box
//    has closed; boxes nest no deeper than the entry cap;
//  - the wire is command bytes and image streams only, each stream exactly the
//    image's wire form, whole when it completed, up to the failed byte when not;
//  - "L" at most once per boot the dialogue sees (an armed period, ended
//    early by a transfer that did not complete or a lost port), "Can not
//    erase!" at most once per armed period; the "Start" button is disabled
//    exactly while the dialogue is armed.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "control/device_control.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/control_fakes.h"
#include "tests/support/wire_oracle.h"

namespace {

using testsupport::ControlRig;

const char kImage[] = "S00600004844521B\r\nS1030000FC\r\n\r\nS9030000FC\r\nS1030000FC\r\n";

void WriteImages() {
  static bool written = false;
  if (written) return;
  for (const char* name : {"logo.hex", "os.hex.tmp"})
    std::ofstream(name, std::ios::binary) << kImage;
  written = true;
}

// What each program sends for kImage, from the test side's wire form.
std::string ExpectedImageWire(bool loader) {
  return testsupport::ImageWireForm(
      kImage, loader ? testsupport::ImageWalk::kLinePaced : testsupport::ImageWalk::kEveryLine);
}

// The reference cut of the byte stream into lines: CR ends a line, LF and NUL
// are dropped, a line is cut at 4096 bytes and a CR right after the cut ends
// nothing more; a purge drops the unfinished line.
struct ReferenceLines {
  void Feed(const std::string& bytes) {
    for (const char byte : bytes) {
      if (byte == '\n' || byte == '\0') continue;
      if (byte == '\r') {
        if (!cut) lines.push_back(std::exchange(line, {}));
        cut = false;
        continue;
      }
      cut = false;
      line.push_back(byte);
      if (line.size() == 4096) {
        lines.push_back(std::exchange(line, {}));
        cut = true;
      }
    }
  }
  void Purge() {
    line.clear();
    cut = false;
  }

  std::vector<std::string> lines;
  std::string line;
  bool cut = false;
};

constexpr std::size_t kChunkSize = 2048;
// The bound, the chunk that passed it and one polled before the hold. No byte
// costs more than a line does, but for the one that completes a cut line.
const std::size_t kMostWaiting = control::DeviceControl::kMaxWaitingBytes +
                                 2 * (kChunkSize * control::LineAssembler::kLineCost + 1);

struct Harness {
  explicit Harness(FuzzedDataProvider& input, const control::VariantProfile& profile, bool loader)
      : in(input), rig(profile), is_loader(loader) {
    rig.window.while_box_open = [this](std::string_view text) { OnBox(text); };
    rig.port.fail_send = [this](int) { return fail_next_sends > 0 && --fail_next_sends == 0; };
    rig.port.on_purge = [this] { reference.Purge(); };
  }

  // One poll of the port: nothing while held, but for a chunk polled before
  // the hold took effect.
  bool MayPoll() {
    if (!rig.port.receiving_held) {
      polled_while_held = 0;
      return true;
    }
    return polled_while_held++ == 0;
  }

  void Receive(const std::string& chunk) {
    // The first chunk once the port is back ends the lost device's line.
    if (lost && rig.port.open) {
      reference.Purge();
      lost = false;
    }
    reference.Feed(chunk);
    rig.Receive(chunk);
    CHECK(rig.window.ConsoleLineCount() <= control::DeviceControl::kConsoleCap);
    CHECK(rig.control.WaitingBytes() <= kMostWaiting);
  }

  void OnBox(std::string_view text) {
    boxes.emplace_back(text);
    wire_at_box.push_back(rig.port.wire.size());
    CHECK(++depth <= control::DeviceControl::kMaxNestedEntries);
    if (!pending_reentry.empty() && MayPoll()) {
      const std::string chunk = std::move(pending_reentry.front());
      pending_reentry.pop_front();
      Receive(chunk);
    }
    if (prompts_left > 0 && MayPoll()) {
      --prompts_left;
      Receive("Download Now\r\n");
    }
    while (flood_chunks_left > 0 && MayPoll()) {
      --flood_chunks_left;
      Receive(flood_chunk);
    }
    --depth;
  }

  FuzzedDataProvider& in;
  ControlRig rig;
  bool is_loader;
  ReferenceLines reference;
  std::deque<std::string> pending_reentry;
  int prompts_left = 0;     // the device prompts again, once in each box
  std::string flood_chunk;  // what the device floods while a box is open
  int flood_chunks_left = 0;
  int flood_budget = 72;  // chunks of flood in one run
  int polled_while_held = 0;
  std::vector<std::string> boxes;
  std::vector<std::size_t> wire_at_box;
  int fail_next_sends = 0;
  int depth = 0;
  bool lost = false;  // no chunk since the port was lost
};

void CheckShownLines(const Harness& h) {
  std::vector<std::string> shown;
  for (const std::string& event : h.rig.log.events) {
    if (event.starts_with("console:")) shown.push_back(event.substr(8));
  }
  const std::vector<std::string>& all = h.reference.lines;
  if (h.is_loader) {
    CHECK(shown == all);
    return;
  }
  std::size_t at = 0;
  for (const std::string& line : shown) {
    while (at < all.size() && all[at] != line) ++at;
    CHECK(at < all.size());
    ++at;
  }
}

void CheckWire(const Harness& h) {
  const std::string& wire = h.rig.port.wire;
  const std::string image = ExpectedImageWire(h.is_loader);
  const char erase = h.is_loader ? 'X' : 'E';
  std::size_t box = 0;
  std::size_t i = 0;
  while (i < wire.size()) {
    const char byte = wire[i];
    if (byte == ' ' || byte == erase || byte == 'L') {
      ++i;
      continue;
    }
    // An image stream: it ends at the wire position of its outcome box.
    CHECK(byte == 'S');
    while (box < h.boxes.size() && h.wire_at_box[box] <= i) ++box;
    CHECK(box < h.boxes.size());
    const std::size_t end = h.wire_at_box[box];
    const std::string stream = wire.substr(i, end - i);
    if (h.boxes[box] == "Transfer Compelete") {
      CHECK(stream == image);
    } else {
      CHECK(h.boxes[box].starts_with("Transfer Error("));
      CHECK(stream.size() < image.size() && image.starts_with(stream));
    }
    i = end;
  }
}

void CheckArmedPeriods(const Harness& h) {
  int l_sent = 0;
  int give_ups = 0;
  for (const std::string& event : h.rig.log.events) {
    if (event == "start-disabled" || event == "start-enabled") {
      l_sent = 0;
      give_ups = 0;
    } else if (event == "lost" || (event.starts_with("box:") && event != "box:Transfer Compelete" &&
                                   event != "box:Can not erase!")) {
      l_sent = 0;  // the device will boot again
    } else if (event == "send:L") {
      CHECK(++l_sent <= 1);
    } else if (event == "box:Can not erase!") {
      CHECK(++give_ups <= 1);
    }
  }
  CHECK(h.rig.window.start_enabled == !h.rig.link.Active);
}

void CheckHolds(const Harness& h) {
  bool held = false;
  for (const std::string& event : h.rig.log.events) {
    if (event == "hold" || event == "release") {
      CHECK(held == (event == "release"));
      held = !held;
    }
  }
  CHECK(!held && !h.rig.port.receiving_held);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteImages();
  FuzzedDataProvider in(data, size);
  const bool loader = in.ConsumeBool();
  Harness h(in, loader ? imageloader::kProfile : portwatch::kProfile, loader);

  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0:
        h.Receive(in.ConsumeRandomLengthString(600));
        CHECK(!h.rig.port.receiving_held);
        break;
      case 1:
        if (!h.rig.link.Active) h.rig.control.StartDialogue();  // "Start" is disabled while armed
        break;
      case 2:
        h.fail_next_sends = in.ConsumeIntegralInRange<int>(1, 40);
        break;
      case 3:
        h.pending_reentry.push_back(in.ConsumeRandomLengthString(200));
        break;
      case 4:
        if (in.ConsumeBool()) {
          h.rig.port.open = true;
        } else if (h.rig.port.open) {
          // The serial layer closes the port only when it is lost, and says so.
          h.rig.port.open = false;
          h.rig.log.Add("lost");
          h.lost = true;
          h.rig.control.PortLost();
        }
        break;
      case 5:
        h.prompts_left = in.ConsumeIntegralInRange<int>(0, 24);
        break;
      case 6: {
        std::string pattern = in.ConsumeRandomLengthString(16);
        if (pattern.empty()) pattern = "\r";
        h.flood_chunk.clear();
        while (h.flood_chunk.size() < kChunkSize) h.flood_chunk += pattern;
        h.flood_chunk.resize(kChunkSize);
        // Enough to pass the bound with the shortest lines; the budget keeps
        // the runs quick.
        h.flood_chunks_left = std::min(in.ConsumeIntegralInRange<int>(0, 24), h.flood_budget);
        h.flood_budget -= h.flood_chunks_left;
        break;
      }
    }
  }
  CheckShownLines(h);
  CheckWire(h);
  CheckArmedPeriods(h);
  CheckHolds(h);
  return 0;
}
