#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace controltest {
namespace {

using control::DeviceControl;
using control::LineAssembler;

using testsupport::ControlRig;
using testsupport::PrintTo;
using testsupport::ScratchDirectory;
using Events = std::vector<std::string>;
using Lines = std::vector<std::string>;

TEST(Receive, ImageloaderShowsArmedLineBeforeAnsweringIt) {
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  rig.Receive("Erase started\r\n");
  EXPECT_EQ(rig.log.events, (Events{"console:Erase started", "purge", "send:X",
                                    "status:Erase start !", "repaint"}));
}

TEST(Receive, PortwatchAnswersArmedLineWithoutShowingIt) {
  ControlRig rig(portwatch::kProfile);
  rig.Start();
  rig.Receive("Erase started\r\n");
  EXPECT_EQ(rig.log.events, (Events{"purge", "send:E", "status:Erase start !", "repaint"}));
}

TEST(Receive, RepaintsOnceAfterEachChunk) {
  ControlRig rig(portwatch::kProfile);
  rig.Receive("one\r\ntwo\r\nthr");
  rig.Receive("");
  rig.control.CommPortDriverReceiveData(nullptr, 0);
  rig.Receive("ee\r\n");
  EXPECT_EQ(rig.log.events, (Events{"console:one", "console:two", "repaint", "repaint", "repaint",
                                    "console:three", "repaint"}));
}

struct CapCase {
  const char* name;
  int before;    // lines in the console when the chunk comes
  int arriving;  // lines in the chunk
  int after;
  // The chunk comes while a box opened by the line before it shows, so it is
  // handled by an entry nested in the one that opened the box.
  bool behind_box = false;
};

class ConsoleCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(ConsoleCapTest, ClearsAfterChunkPassingFiveHundredRows) {
  const CapCase& c = GetParam();
  ScratchDirectory scratch;  // no image: a prompt opens a box
  ControlRig rig(imageloader::kProfile);
  std::string chunk;
  for (int i = 0; i < c.arriving; ++i) chunk += "line\r\n";
  int after = -1;
  std::string last_event;  // of the chunk's own entry
  const auto receive_chunk = [&] {
    rig.Receive(chunk);
    after = rig.window.ConsoleLineCount();
    last_event = rig.log.events.empty() ? "" : rig.log.events.back();
  };
  if (c.behind_box) {
    rig.window.console.assign(static_cast<std::size_t>(c.before - 1), "old");
    rig.Start();
    rig.window.while_box_open = [&](std::string_view) { receive_chunk(); };
    rig.Receive("Download Now\r\n");  // shown, so the console holds `before`
    ASSERT_EQ(rig.window.boxes, Lines{"FILE open Error"});
  } else {
    rig.window.console.assign(static_cast<std::size_t>(c.before), "old");
    receive_chunk();
  }
  EXPECT_EQ(after, c.after);
  if (c.after == 0) {
    EXPECT_EQ(last_event, "clear");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleCapTest,
    ::testing::Values(
        CapCase{.name = "From499By1Kept", .before = 499, .arriving = 1, .after = 500},
        CapCase{.name = "From500By0Kept", .before = 500, .arriving = 0, .after = 500},
        CapCase{.name = "From500By1Cleared", .before = 500, .arriving = 1, .after = 0},
        CapCase{.name = "From0By501Cleared", .before = 0, .arriving = 501, .after = 0},
        CapCase{.name = "From498By3Cleared", .before = 498, .arriving = 3, .after = 0},
        CapCase{.name = "From0By500Kept", .before = 0, .arriving = 500, .after = 500},
        CapCase{.name = "From500By1ClearedBehindABox",
                .before = 500,
                .arriving = 1,
                .after = 0,
                .behind_box = true}),
    testsupport::CaseName());

TEST(Receive, BoxReentryHandlesLinesInArrivalOrder) {
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  // Those three purge, and a purge would drop the carried "Down".
  rig.Receive("started\r\nstarted\r\nstarted\r\n");
  // The port layer reuses one receive buffer, so the outer chunk's bytes are
  // overwritten while the box is open.
  std::string buffer = "started\r\nErase OKAY\r\nDown";
  int reentries = 0;
  rig.window.while_box_open = [&](std::string_view text) {
    if (text != "Can not erase!" || reentries++ > 0) return;
    std::fill(buffer.begin(), buffer.end(), '#');
    buffer = "load OKAY\r\nvmfltot\r\n";
    rig.Receive(buffer);
  };
  rig.Receive(buffer);

  EXPECT_EQ(rig.window.console,
            (std::vector<std::string>{"started", "started", "started", "started", "Erase OKAY",
                                      "Download OKAY", "vmfltot"}));
  EXPECT_EQ(rig.port.wire, "XXXXL ");
  EXPECT_EQ(rig.link.OkayCount, 2);
  EXPECT_EQ(rig.window.status, "Send 0x20");
}

TEST(Receive, LinesDuringCompletionBoxAreStillAnswered) {
  ScratchDirectory scratch;
  scratch.Write("os.hex.tmp", "S1030000FC\r\nS9030000FC\r\n");
  ControlRig rig(portwatch::kProfile);
  rig.Start();
  rig.window.while_box_open = [&](std::string_view text) {
    if (text == "Transfer Compelete") rig.Receive("Program flash complete\r\n");
  };
  rig.Receive("Download Now\r\n");
  EXPECT_EQ(rig.window.status, "Programming complete");
  EXPECT_TRUE(rig.window.console.empty());  // answered while armed, so not shown

  rig.Receive("Download Now\r\n");  // disarmed now: shown, not answered
  EXPECT_EQ(rig.window.console, (std::vector<std::string>{"Download Now"}));
  EXPECT_EQ(rig.window.boxes, (std::vector<std::string>{"Transfer Compelete"}));
}

TEST(Receive, BoxesNestOnlySoDeepThenLinesWait) {
  ScratchDirectory scratch;  // no image: every "Now" opens a box
  ControlRig rig(portwatch::kProfile);
  rig.Start();
  int open_boxes = 0;
  int deepest = 0;
  int chunk = 0;
  rig.window.while_box_open = [&](std::string_view) {
    deepest = std::max(deepest, ++open_boxes);
    // The device prompts again at every poll while the box is open.
    if (++chunk < 100) rig.Receive("Download Now " + std::to_string(chunk) + "\r\n");
    --open_boxes;
  };
  rig.Receive("Download Now 0\r\n");

  EXPECT_EQ(deepest, DeviceControl::kMaxNestedEntries);
  ASSERT_EQ(rig.window.boxes.size(), 100u);  // every prompt answered in the end
  EXPECT_TRUE(rig.window.console.empty());
}

TEST(Receive, PromptCutByPollIsAnswered) {
  ControlRig rig(portwatch::kProfile);
  rig.Start();
  rig.Receive("Erase sta");
  EXPECT_EQ(rig.port.wire, "");
  rig.Receive("rted\r\n");
  EXPECT_EQ(rig.port.wire, "E");
}

struct PurgeCase {
  const char* name;
  std::vector<std::string> chunks;  // received one after the other, armed
  Lines console;
  std::string wire;
};

class PurgeTest : public ::testing::TestWithParam<PurgeCase> {};

TEST_P(PurgeTest, DropsTheCarriedPieceNotTheChunksLines) {
  ScratchDirectory scratch;  // no image: a transfer would show "FILE open Error"
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  for (const std::string& chunk : GetParam().chunks) rig.Receive(chunk);
  EXPECT_EQ(rig.window.console, GetParam().console);
  EXPECT_EQ(rig.port.wire, GetParam().wire);
  EXPECT_TRUE(rig.window.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PurgeTest,
    ::testing::Values(PurgeCase{"NextLineStandsAlone",
                                {"Boot vmfltot v1.4\r\nPro", "Korvel boot loader 2.1\r"},
                                {"Boot vmfltot v1.4", "Korvel boot loader 2.1"},
                                " "},
                      PurgeCase{"PromptCutByPurgeStartsNoTransfer",
                                {"Boot vmfltot v1.4\r\nDownload N", "ow\r"},
                                {"Boot vmfltot v1.4", "ow"},
                                " "},
                      PurgeCase{
                          "LaterLinesOfTheChunkAreHandled",
                          {"Boot vmfltot v1.4\r\nErase started\r\nErase OKAY\r\nDown", "load\r"},
                          {"Boot vmfltot v1.4", "Erase started", "Erase OKAY", "load"},
                          " XL"},
                      PurgeCase{"CarriedPieceWithoutPurgeIsKept",
                                {"Boot loader\r\nErase sta", "rted\r"},
                                {"Boot loader", "Erase started"},
                                "X"}),
    testsupport::CaseName());

TEST(Receive, PurgeAfterCompletedTransferDropsTheCarriedPiece) {
  ScratchDirectory scratch;
  scratch.Write("logo.hex", "S00600004844521B\r\nS9030000FC\r\n");
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  rig.window.while_box_open = [&](std::string_view) { rig.Receive("Program fl"); };
  rig.Receive("Download Now\r\n");
  rig.Receive("ash complete\r\n");
  EXPECT_EQ(rig.window.boxes, Lines{"Transfer Compelete"});
  EXPECT_EQ(rig.window.console, (Lines{"Download Now", "ash complete"}));
}

// The device behind 16 nested boxes: every box it opens shows while the
// device goes on, and the port is polled as the serial layer does, 2048
// bytes a poll while not held, one chunk more when the hold comes.
struct BoundCase {
  const char* name;
  std::string flood;  // ends at a chunk's end on a line end: a purge drops nothing of it
  int holds;          // at least
};

class ReceiveBoundTest : public ::testing::TestWithParam<BoundCase> {};

constexpr std::size_t kChunk = 2048;

std::string TextLines(int count, int prompt_every) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = (prompt_every > 0 && i % prompt_every == prompt_every - 1)
                           ? "Download Now"
                           : "text line " + std::to_string(i);
    line.resize(kChunk / 64 - 2, '.');  // 64 lines a chunk
    text += line + "\r\n";
  }
  return text;
}

Lines LinesOf(const std::string& text) {
  Lines lines;
  std::string line;
  for (const char byte : text) {
    if (byte == '\r') {
      lines.push_back(std::exchange(line, {}));
    } else if (byte != '\n') {
      line.push_back(byte);
    }
  }
  return lines;
}

TEST_P(ReceiveBoundTest, HoldsAtTheBoundAndDeliversEverythingInOrder) {
  const std::string& flood = GetParam().flood;
  ASSERT_EQ(flood.size() % kChunk, 0u);
  ScratchDirectory scratch;  // no image: every "Now" opens a box
  ControlRig rig(imageloader::kProfile);
  rig.Start();

  std::string prompts;
  int prompt = 0;
  std::size_t at = 0;  // of the flood
  std::size_t most_waiting = 0;
  bool holds_only_at_the_bound = true;
  // Released once less than half the bound waits, at the first line taken
  // below it, so that the port does not flap at the bound.
  std::vector<std::size_t> waiting_at_release;
  rig.port.on_hold = [&](bool held) {
    if (!held) waiting_at_release.push_back(rig.control.WaitingBytes());
  };
  int polled_while_held = 0;  // one chunk was polled before the hold took effect
  const auto poll = [&](std::string_view chunk) {
    const bool was_held = rig.port.receiving_held;
    rig.Receive(chunk);
    most_waiting = std::max(most_waiting, rig.control.WaitingBytes());
    if (!was_held && rig.port.receiving_held) {
      holds_only_at_the_bound &= rig.control.WaitingBytes() >= DeviceControl::kMaxWaitingBytes;
    }
  };
  rig.window.while_box_open = [&](std::string_view) {
    if (prompt < DeviceControl::kMaxNestedEntries) {
      const std::string line = "Download Now " + std::to_string(prompt++) + "\r\n";
      prompts += line;
      poll(line);
    }
    while (at < flood.size()) {
      if (!rig.port.receiving_held) {
        polled_while_held = 0;
      } else if (polled_while_held++ > 0) {
        return;  // held: the operator answers the box
      }
      poll(std::string_view(flood).substr(at, kChunk));
      at += kChunk;
    }
  };
  rig.Receive("Download Now\r\n");

  EXPECT_EQ(at, flood.size());
  Lines expected = LinesOf("Download Now\r\n" + prompts + flood);
  std::vector<std::string> shown;
  for (const std::string& event : rig.log.events) {
    if (event.starts_with("console:")) shown.push_back(event.substr(8));
  }
  EXPECT_EQ(shown, expected);

  Events holds;
  for (const std::string& event : rig.log.events) {
    if (event == "hold" || event == "release") holds.push_back(event);
  }
  ASSERT_GE(holds.size(), 2u * static_cast<std::size_t>(GetParam().holds));
  for (std::size_t i = 0; i < holds.size(); ++i) {
    EXPECT_EQ(holds[i], i % 2 == 0 ? "hold" : "release") << "at " << i;
  }
  EXPECT_TRUE(holds_only_at_the_bound);
  constexpr std::size_t kHalf = DeviceControl::kMaxWaitingBytes / 2;
  constexpr std::size_t kLongestLine = LineAssembler::kMaxLineLength + LineAssembler::kLineCost;
  for (const std::size_t waiting : waiting_at_release) {
    EXPECT_LT(waiting, kHalf);
    EXPECT_GE(waiting + kLongestLine, kHalf);
  }
  EXPECT_FALSE(rig.port.receiving_held);
  EXPECT_EQ(rig.control.WaitingBytes(), 0u);
  // The bound, the chunk that passed it and one polled before the hold.
  EXPECT_LE(most_waiting, DeviceControl::kMaxWaitingBytes + 2 * kChunk * LineAssembler::kLineCost);
}

INSTANTIATE_TEST_SUITE_P(Floods, ReceiveBoundTest,
                         ::testing::Values(BoundCase{"Crs", std::string(64 * kChunk, '\r'), 1},
                                           BoundCase{"TextLines", TextLines(64 * 64, 0), 1},
                                           BoundCase{"TextLinesWithPrompts",
                                                     TextLines(64 * 256, 500), 10}),
                         testsupport::CaseName());

TEST(Receive, LinesWaitingBehindBoxesBelowTheCapCountToo) {
  ScratchDirectory scratch;  // no image: every "Now" opens a box
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  // Every entry soon meets a prompt and opens a box; most of each chunk
  // waits behind it, long before the entries reach their cap.
  std::string chunk;
  while (chunk.size() < kChunk) chunk += "Download Now\r\n" + std::string(50, '\r');
  ASSERT_EQ(chunk.size(), kChunk);
  const int k_polls = 40;
  int polls = 0;
  int polled_while_held = 0;
  std::size_t most_waiting = 0;
  rig.window.while_box_open = [&](std::string_view) {
    while (polls < k_polls) {
      if (!rig.port.receiving_held) {
        polled_while_held = 0;
      } else if (polled_while_held++ > 0) {
        return;
      }
      ++polls;
      rig.Receive(chunk);
      most_waiting = std::max(most_waiting, rig.control.WaitingBytes());
    }
  };
  rig.Receive("Download Now\r\n");

  EXPECT_EQ(polls, k_polls);
  EXPECT_LE(most_waiting, DeviceControl::kMaxWaitingBytes + 2 * kChunk * LineAssembler::kLineCost);
  EXPECT_EQ(rig.window.boxes.size(), 1u + k_polls * kChunk / 64);  // every prompt answered
  const auto shown =
      std::count_if(rig.log.events.begin(), rig.log.events.end(),
                    [](const std::string& event) { return event.starts_with("console:"); });
  EXPECT_EQ(shown, 1 + k_polls * 32 * 51);
  EXPECT_FALSE(rig.port.receiving_held);
}

TEST(Receive, ChunkOfCrsWithoutBoxesHoldsNothing) {
  ControlRig rig(imageloader::kProfile);
  rig.Receive(std::string(kChunk, '\r'));
  EXPECT_EQ(rig.window.repaints, 1);
  EXPECT_FALSE(rig.port.receiving_held);
  EXPECT_EQ(std::count(rig.log.events.begin(), rig.log.events.end(), "hold"), 0);
}

}  // namespace
}  // namespace controltest
