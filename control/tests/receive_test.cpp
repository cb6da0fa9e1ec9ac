#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"

namespace control {
namespace {

using testing::ControlRig;
using testing::ScratchDirectory;
using Events = std::vector<std::string>;

TEST(Receive, ImageloaderShowsArmedLineBeforeAnsweringIt) {
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  rig.Receive("Erase started\r\n");
  EXPECT_EQ(rig.log.events, (Events{"console:Erase started", "send:X", "status:Erase start !",
                                    "purge", "repaint"}));
}

TEST(Receive, PortwatchAnswersArmedLineWithoutShowingIt) {
  ControlRig rig(portwatch::kProfile);
  rig.Start();
  rig.Receive("Erase started\r\n");
  EXPECT_EQ(rig.log.events, (Events{"send:E", "status:Erase start !", "purge", "repaint"}));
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
  int before;    // lines already in the console
  int arriving;  // lines in the next chunk
  int after;
};

class ConsoleCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(ConsoleCapTest, ClearsAfterChunkPassingFiveHundredRows) {
  ControlRig rig(imageloader::kProfile);
  rig.window.console.assign(static_cast<std::size_t>(GetParam().before), "old");
  std::string chunk;
  for (int i = 0; i < GetParam().arriving; ++i) chunk += "line\r\n";
  rig.Receive(chunk);
  EXPECT_EQ(rig.window.ConsoleLineCount(), GetParam().after);
  if (GetParam().after == 0) {
    EXPECT_EQ(rig.log.events.back(), "clear");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleCapTest,
                         ::testing::Values(CapCase{"From499By1Kept", 499, 1, 500},
                                           CapCase{"From500By0Kept", 500, 0, 500},
                                           CapCase{"From500By1Cleared", 500, 1, 0},
                                           CapCase{"From0By501Cleared", 0, 501, 0},
                                           CapCase{"From498By3Cleared", 498, 3, 0},
                                           CapCase{"From0By500Kept", 0, 500, 500}),
                         testsupport::CaseName());

TEST(Receive, BoxReentryHandlesLinesInArrivalOrder) {
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  // The port layer reuses one receive buffer, so the outer chunk's bytes are
  // overwritten while the box is open.
  std::string buffer = "started\r\nstarted\r\nstarted\r\nstarted\r\nErase OKAY\r\nDown";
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

}  // namespace
}  // namespace control
