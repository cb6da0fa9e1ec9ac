// After a transfer that did not complete, or a lost port, the device is
// reset: its next boot must run the whole road ("L" at its first "OKAY", the
// image at its "Now", "Transfer Compelete") without a restart of the program,
// and no line of the old boot may be glued to the first line of the new one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace controltest {
namespace {

using control::TransferPacing;
using control::VariantProfile;
using testsupport::PrintTo;

using namespace std::string_literals;
using testsupport::ControlRig;
using testsupport::ScratchDirectory;
using Lines = std::vector<std::string>;

const VariantProfile* const kLoader = &imageloader::kProfile;
const VariantProfile* const kWatch = &portwatch::kProfile;

const std::string kBoot =
    "Korvel boot loader 2.1\r\n(c) Korvel Devices\r\nBoot vmfltot v1.4\r\nErase started\r\n"
    "Erase OKAY\r\n";
// The image each program finds, and what of it goes out.
std::string GoodImage(const VariantProfile& profile) {
  return profile.Pacing == TransferPacing::kByLines ? "S0\r\nS1030000FC\r\nS9030000FC\r\n"
                                                    : "S1030000FC\r\nS9030000FC\r\n";
}
const std::string kGoodWire = "S1\x03\x00\x00\xFC\rS9\x03\x00\x00\xFC\r"s;

// The new boot, from its banner to "Transfer Compelete": it is answered
// from its first prompt, and "Start" is enabled again at its end. `mark` is
// where on the wire the new boot's answers begin.
void ExpectWholeRoad(ControlRig& rig, const VariantProfile& profile, std::size_t mark) {
  EXPECT_EQ(rig.port.wire.substr(mark), " "s + profile.EraseCommand + "L");
  EXPECT_EQ(rig.window.status, "Download start");
  rig.port.wire.clear();
  rig.Receive("Download Now\r\n");
  EXPECT_EQ(rig.port.wire, kGoodWire);
  EXPECT_EQ(rig.window.boxes.back(), "Transfer Compelete");
  EXPECT_FALSE(rig.link.Active);
  EXPECT_TRUE(rig.window.start_enabled);
}

struct CutShortCase {
  const char* name;
  const VariantProfile* profile;
  std::optional<std::string> image;  // nothing: no image file at all
  int failing_send;                  // 1-based send of the image that is not taken; 0: none
  const char* box;
  bool reset_while_box_shows;
};

class CutShortTest : public ::testing::TestWithParam<CutShortCase> {};

TEST_P(CutShortTest, TheNextBootRunsTheWholeRoad) {
  const CutShortCase& c = GetParam();
  ScratchDirectory scratch;
  ControlRig rig(*c.profile);
  if (c.image) scratch.Write(rig.link.ImageFileName, *c.image);
  rig.Start();
  rig.Receive("Erase started\r\nErase OKAY\r\n");
  ASSERT_EQ(rig.port.wire, std::string(1, c.profile->EraseCommand) + "L");
  const int sent_before = rig.port.send_calls;
  rig.port.fail_send = [&](int call) { return call == sent_before + c.failing_send; };

  std::optional<std::int32_t> okay_at_box;
  std::size_t mark = 0;
  rig.window.while_box_open = [&](std::string_view) {
    if (okay_at_box) return;
    okay_at_box = rig.link.OkayCount;
    rig.port.fail_send = nullptr;
    mark = rig.port.wire.size();
    // The operator resets the device before closing the box.
    if (c.reset_while_box_shows) rig.Receive(kBoot);
  };
  rig.Receive("Download Now\r\n");

  ASSERT_EQ(rig.window.boxes.size(), 1u);
  EXPECT_EQ(rig.window.boxes[0], c.box);
  EXPECT_EQ(okay_at_box, 0);
  // Still armed: the next prompt of the same boot would get the image again.
  EXPECT_TRUE(rig.link.Active);
  EXPECT_FALSE(rig.window.start_enabled);

  scratch.Write(rig.link.ImageFileName, GoodImage(*c.profile));
  if (!c.reset_while_box_shows) rig.Receive(kBoot);
  EXPECT_EQ(rig.link.EraseCount, 2);  // only "Start" sets it back
  ExpectWholeRoad(rig, *c.profile, mark);
  EXPECT_EQ(rig.link.EraseCount, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CutShortTest,
    ::testing::Values(
        CutShortCase{"LoaderTypeNotTaken", kLoader, GoodImage(*kLoader), 1,
                     "Transfer Error(first Loop)", false},
        CutShortCase{"WatchDataByteNotTaken", kWatch, GoodImage(*kWatch), 4,
                     "Transfer Error(second Loop)", false},
        CutShortCase{"LoaderCrNotTaken", kLoader, GoodImage(*kLoader), 7, "Transfer Error(CR)",
                     false},
        CutShortCase{"LoaderRefusedImage", kLoader, "S0\r\nS1030000FD\r\nS9030000FC\r\n", 0,
                     "FILE format Error(line 2)", false},
        CutShortCase{"WatchNoImageFile", kWatch, std::nullopt, 0, "FILE open Error", false},
        CutShortCase{"LoaderResetWhileTheErrorBoxShows", kLoader, GoodImage(*kLoader), 5,
                     "Transfer Error(second Loop)", true},
        CutShortCase{"WatchResetWhileTheRefusalShows", kWatch, "", 0,
                     "FILE format Error(no record)", true}),
    testsupport::CaseName());

// The line a device was printing when it went is dropped, in the console and
// in "ghc" alike, while what the port had read before the loss still comes.
// "lost" and "back" stand for the port's loss and its return.
struct LossCase {
  const char* name;
  std::vector<std::string> steps;
  Lines lines;
};

class PortLossLinesTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(PortLossLinesTest, NoLineOfTheLostDeviceIsGluedToTheNextOne) {
  ScratchDirectory scratch;
  ControlRig rig(portwatch::kProfile);
  rig.control.OpenCaptureLog();
  for (const std::string& step : GetParam().steps) {
    if (step == "lost") {
      rig.port.open = false;
      rig.control.PortLost();
    } else if (step == "back") {
      rig.port.open = true;
    } else {
      rig.Receive(step);
    }
  }
  EXPECT_EQ(rig.window.console, GetParam().lines);
  std::string ghc;
  for (const std::string& line : GetParam().lines) ghc += line + "\r\n";
  EXPECT_EQ(scratch.Read("ghc"), ghc);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PortLossLinesTest,
    ::testing::Values(
        LossCase{"UnfinishedLineIsDropped",
                 {"boot\r\nErase sta", "lost", "back", "Korvel boot loader 2.1\r\n"},
                 {"boot", "Korvel boot loader 2.1"}},
        // Read before the loss, delivered after it.
        LossCase{"LateChunksFinishTheirLine",
                 {"Erase sta", "lost", "rted\r\nDown", "back", "Korvel boot loader 2.1\r\n"},
                 {"Erase started", "Korvel boot loader 2.1"}},
        LossCase{
            "NothingUnfinished", {"boot\r\n", "lost", "back", "Korvel\r\n"}, {"boot", "Korvel"}},
        LossCase{"LostAgainBeforeAnyByte",
                 {"Erase sta", "lost", "back", "lost", "back", "Korvel\r\n"},
                 {"Korvel"}},
        // The new boot's first line, cut by the poll, is carried as ever.
        LossCase{"NewBootsLineCutByThePoll",
                 {"Erase sta", "lost", "back", "Korvel boot", " loader 2.1\r\n"},
                 {"Korvel boot loader 2.1"}}),
    testsupport::CaseName());

class PortLossRoadTest : public ::testing::TestWithParam<const VariantProfile*> {};

TEST_P(PortLossRoadTest, TheNextBootRunsTheWholeRoad) {
  ScratchDirectory scratch;
  ControlRig rig(*GetParam());
  scratch.Write(rig.link.ImageFileName, GoodImage(*GetParam()));
  rig.Start();
  rig.Receive("Erase started\r\nErase OKAY\r\n");
  ASSERT_EQ(rig.link.OkayCount, 1);

  rig.port.open = false;
  rig.control.PortLost();
  EXPECT_EQ(rig.link.OkayCount, 0);
  // The lost device's last line, read before the loss, is answered into the
  // closed port.
  rig.Receive("Download OKAY\r\n");
  rig.port.open = true;

  const std::size_t mark = rig.port.wire.size();
  rig.Receive(kBoot);
  EXPECT_TRUE(rig.window.boxes.empty());
  EXPECT_EQ(rig.link.EraseCount, 2);
  ExpectWholeRoad(rig, *GetParam(), mark);
}

INSTANTIATE_TEST_SUITE_P(Programs, PortLossRoadTest, ::testing::Values(kLoader, kWatch),
                         [](const ::testing::TestParamInfo<const VariantProfile*>& row) {
                           return row.param == kLoader ? std::string("Imageloader")
                                                       : std::string("Portwatch");
                         });

}  // namespace
}  // namespace controltest
