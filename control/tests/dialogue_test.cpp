#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace control {
namespace {

using testing::ControlRig;
using testing::ScratchDirectory;

struct DialogueCase {
  const char* name;
  const VariantProfile* profile;
  std::vector<std::string> lines;  // each sent with CR LF while armed
  std::string wire;
  std::string status;
  int purges;
  std::vector<std::string> boxes;
  int erase_count;
  int okay_count;
};

class DialogueTest : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueTest, AnswersPrompts) {
  const DialogueCase& c = GetParam();
  ScratchDirectory scratch;  // no image file here
  ControlRig rig(*c.profile);
  rig.Start();
  for (const std::string& line : c.lines) rig.Receive(line + "\r\n");

  EXPECT_EQ(rig.port.wire, c.wire);
  EXPECT_EQ(rig.window.status, c.status);
  EXPECT_EQ(rig.port.purges, c.purges);
  EXPECT_EQ(rig.window.boxes, c.boxes);
  EXPECT_EQ(rig.link.EraseCount, c.erase_count);
  EXPECT_EQ(rig.link.OkayCount, c.okay_count);
  EXPECT_TRUE(rig.link.Active);
}

const VariantProfile* const kLoader = &imageloader::kProfile;
const VariantProfile* const kWatch = &portwatch::kProfile;
const std::vector<std::string> kNoBox;

INSTANTIATE_TEST_SUITE_P(
    Rules, DialogueTest,
    ::testing::Values(
        DialogueCase{
            "Space", kLoader, {"Press space for vmfltot"}, " ", "Send 0x20", 1, kNoBox, 0, 0},
        DialogueCase{"EraseX", kLoader, {"Erase started"}, "X", "Erase start !", 1, kNoBox, 1, 0},
        DialogueCase{"EraseE", kWatch, {"Erase started"}, "E", "Erase start !", 1, kNoBox, 1, 0},
        DialogueCase{"FourthEraseGivesUp",
                     kLoader,
                     {"started", "started", "started", "started"},
                     "XXXX",
                     "Erase start !",
                     3,
                     {"Can not erase!"},
                     4,
                     0},
        DialogueCase{"FifthEraseSendsWithoutBox",
                     kWatch,
                     {"started", "started", "started", "started", "started"},
                     "EEEEE",
                     "Erase start !",
                     4,
                     {"Can not erase!"},
                     5,
                     0},
        DialogueCase{"FourthEraseEndsLineBeforeOkay",
                     kLoader,
                     {"started", "started", "started", "started OKAY"},
                     "XXXX",
                     "Erase start !",
                     3,
                     {"Can not erase!"},
                     4,
                     0},
        DialogueCase{"OnlyFirstOkaySendsL",
                     kLoader,
                     {"Erase OKAY", "Download OKAY!"},
                     "L",
                     "Download start",
                     2,
                     kNoBox,
                     0,
                     2},
        DialogueCase{
            "MatchIsCaseSensitive", kLoader, {"okay", "Started", "now"}, "", "", 0, kNoBox, 0, 0},
        DialogueCase{"AddressErrorErasesAgain",
                     kWatch,
                     {"error at address 0"},
                     "E",
                     "Erase start !",
                     1,
                     kNoBox,
                     0,
                     0},
        DialogueCase{"OtherErrorOnlyPurges", kLoader, {"error: checksum"}, "", "", 1, kNoBox, 0, 0},
        DialogueCase{
            "FlashWithoutRomOnlyPurges", kLoader, {"Flash write"}, "", "", 1, kNoBox, 0, 0},
        DialogueCase{"ProgramWithoutCompleteOnlyPurges",
                     kLoader,
                     {"Program loaded"},
                     "",
                     "",
                     1,
                     kNoBox,
                     0,
                     0},
        DialogueCase{"ProgrammingComplete",
                     kWatch,
                     {"Program flash complete"},
                     "",
                     "Programming complete",
                     1,
                     kNoBox,
                     0,
                     0},
        DialogueCase{"SeveralRulesOnOneLineInOrder",
                     kLoader,
                     {"vmfltot started OKAY"},
                     " XL",
                     "Download start",
                     3,
                     kNoBox,
                     1,
                     1},
        DialogueCase{
            "NowWithoutImageFile", kWatch, {"Download Now"}, "", "", 1, {"FILE open Error"}, 0, 0},
        DialogueCase{"NowAndFlashRomStartTwoTransfers",
                     kLoader,
                     {"Now: Flash to rom"},
                     "",
                     "",
                     2,
                     {"FILE open Error", "FILE open Error"},
                     0,
                     0}),
    testsupport::CaseName());

TEST(Dialogue, PurgeFollowsEachCommandByte) {
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  rig.Receive("vmfltot\r\nErase started\r\nErase OKAY\r\n");
  std::vector<std::string> port_events;
  for (const std::string& event : rig.log.events) {
    if (event.starts_with("send") || event == "purge") port_events.push_back(event);
  }
  EXPECT_EQ(port_events,
            (std::vector<std::string>{"send: ", "purge", "send:X", "purge", "send:L", "purge"}));
}

TEST(Dialogue, NotExaminedWhileDisarmed) {
  ControlRig rig(imageloader::kProfile);
  rig.Receive("vmfltot started OKAY Now\r\n");
  EXPECT_EQ(rig.port.send_calls, 0);
  EXPECT_EQ(rig.port.purges, 0);
  EXPECT_EQ(rig.window.console, (std::vector<std::string>{"vmfltot started OKAY Now"}));
}

TEST(Dialogue, StartArmsAndResetsCounters) {
  ControlRig rig(portwatch::kProfile);
  rig.link.OkayCount = 3;
  rig.link.EraseCount = 7;
  rig.control.StartDialogue();
  EXPECT_TRUE(rig.link.Active);
  EXPECT_EQ(rig.link.OkayCount, 0);
  EXPECT_EQ(rig.link.EraseCount, 0);
  EXPECT_FALSE(rig.window.start_enabled);
  EXPECT_EQ(rig.port.send_calls, 0);
}

TEST(Dialogue, SendFailureIsNotDetected) {
  ControlRig rig(imageloader::kProfile);
  rig.port.open = false;
  rig.Start();
  rig.Receive("Erase OKAY\r\n");
  EXPECT_EQ(rig.window.status, "Download start");
  EXPECT_EQ(rig.link.OkayCount, 1);
  EXPECT_EQ(rig.port.purges, 1);
}

}  // namespace
}  // namespace control
