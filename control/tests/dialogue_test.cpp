#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace controltest {
namespace {

using control::VariantProfile;

using testsupport::ControlRig;
using testsupport::PrintTo;
using testsupport::ScratchDirectory;

// One conversation and the state it must leave behind. The rows name their fields with designated
// initializers, which have to follow the order of declaration, so moving a field here means
// reordering the rows. Fields with a default may be left out of a row.
struct DialogueCase {
  const char* name;
  const VariantProfile* profile;
  std::vector<std::string> lines;  // each sent with CR LF while armed
  // All bytes sent over the whole case, run together: the line "vmfltot started OKAY" must give a
  // space, X and L, written as " XL".
  std::string wire;
  // Only the last status text is compared. In "vmfltot started OKAY" the texts for the space and
  // the erase have been replaced by "Download start".
  std::string status;
  // Not the same as the number of bytes sent: an error line purges without sending, and the fourth
  // erase sends without purging.
  int purges;
  std::vector<std::string> boxes = {};
  // Counts the "started" prompts. The erase sent after "error at address 0" is not counted, so
  // that row expects E on the wire and a count of 0.
  int erase_count = 0;
  // Counts each OKAY that is reached, also one that sends nothing: two of them give a count of 2
  // but a single L.
  int okay_count = 0;
  // What the operator and the device see, in the order they see it: the
  // recorded events of these kinds, all of them, others left out.
  std::vector<std::string> in_order = {};
};

// The events of the log that are among `kinds`, in the order they came.
std::vector<std::string> EventsAmong(const std::vector<std::string>& log,
                                     const std::vector<std::string>& kinds) {
  std::vector<std::string> among;
  // Walks the log and not the kinds, so a kind listed twice does not double its events. With two
  // "box:FILE open Error" entries in the list, two such boxes must really have been recorded for
  // the result to equal it.
  for (const std::string& event : log) {
    if (std::find(kinds.begin(), kinds.end(), event) != kinds.end()) among.push_back(event);
  }
  return among;
}

class DialogueTest : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueTest, AnswersPrompts) {
  const DialogueCase& c = GetParam();
  // With no image file in the current directory, a transfer gets no further than its "FILE open
  // Error" box, which is how the rows tell that one was started.
  ScratchDirectory scratch;  // no image file here
  ControlRig rig(*c.profile);
  rig.Start();
  // The lines come one at a time, so each has been dealt with before the next is received.
  for (const std::string& line : c.lines) rig.Receive(line + "\r\n");

  EXPECT_EQ(rig.port.wire, c.wire);
  EXPECT_EQ(rig.window.status, c.status);
  EXPECT_EQ(rig.port.purges, c.purges);
  EXPECT_EQ(rig.window.boxes, c.boxes);
  EXPECT_EQ(rig.link.EraseCount, c.erase_count);
  EXPECT_EQ(rig.link.OkayCount, c.okay_count);
  // The row's list serves both as filter and as expected result. Where it is left empty nothing
  // passes the filter and the check holds by itself, so order is tested just in rows that fill it
  // in.
  EXPECT_EQ(EventsAmong(rig.log.events, c.in_order), c.in_order);
  // No row may disarm the dialogue, not even those that end in an error box or in "Programming
  // complete".
  EXPECT_TRUE(rig.link.Active);
}

// The two profiles differ in the erase byte: "started" is answered with X under this one and with
// E under the next.
const VariantProfile* const kLoader = &imageloader::kProfile;
const VariantProfile* const kWatch = &portwatch::kProfile;

// The fourth "started" still sends its byte, but then shows the box and leaves the line: four X,
// three purges, and no L for an OKAY behind it. The fifth sends and purges again without a second
// box, so five bytes go with four purges. "Now" and "Flash" with "rom" each start a transfer of
// their own, so a line with both gives two boxes and two purges; "Program complete" behind them
// adds the third purge and sets the status after both boxes.
INSTANTIATE_TEST_SUITE_P(
    Rules, DialogueTest,
    ::testing::Values(DialogueCase{.name = "Space",
                                   .profile = kLoader,
                                   .lines = {"Press space for vmfltot"},
                                   .wire = " ",
                                   .status = "Send 0x20",
                                   .purges = 1},
                      DialogueCase{.name = "EraseX",
                                   .profile = kLoader,
                                   .lines = {"Erase started"},
                                   .wire = "X",
                                   .status = "Erase start !",
                                   .purges = 1,
                                   .erase_count = 1},
                      DialogueCase{.name = "EraseE",
                                   .profile = kWatch,
                                   .lines = {"Erase started"},
                                   .wire = "E",
                                   .status = "Erase start !",
                                   .purges = 1,
                                   .erase_count = 1},
                      DialogueCase{.name = "FourthEraseGivesUp",
                                   .profile = kLoader,
                                   .lines = {"started", "started", "started", "started"},
                                   .wire = "XXXX",
                                   .status = "Erase start !",
                                   .purges = 3,
                                   .boxes = {"Can not erase!"},
                                   .erase_count = 4,
                                   .in_order = {"beep", "box:Can not erase!"}},
                      DialogueCase{.name = "FifthEraseSendsWithoutBox",
                                   .profile = kWatch,
                                   .lines = {"started", "started", "started", "started", "started"},
                                   .wire = "EEEEE",
                                   .status = "Erase start !",
                                   .purges = 4,
                                   .boxes = {"Can not erase!"},
                                   .erase_count = 5},
                      DialogueCase{.name = "FourthEraseEndsLineBeforeOkay",
                                   .profile = kLoader,
                                   .lines = {"started", "started", "started", "started OKAY"},
                                   .wire = "XXXX",
                                   .status = "Erase start !",
                                   .purges = 3,
                                   .boxes = {"Can not erase!"},
                                   .erase_count = 4},
                      DialogueCase{.name = "OnlyFirstOkaySendsL",
                                   .profile = kLoader,
                                   .lines = {"Erase OKAY", "Download OKAY!"},
                                   .wire = "L",
                                   .status = "Download start",
                                   .purges = 2,
                                   .okay_count = 2},
                      DialogueCase{.name = "MatchIsCaseSensitive",
                                   .profile = kLoader,
                                   .lines = {"okay", "Started", "now"},
                                   .wire = "",
                                   .status = "",
                                   .purges = 0},
                      DialogueCase{.name = "AddressErrorErasesAgain",
                                   .profile = kWatch,
                                   .lines = {"error at address 0"},
                                   .wire = "E",
                                   .status = "Erase start !",
                                   .purges = 1},
                      DialogueCase{.name = "OtherErrorOnlyPurges",
                                   .profile = kLoader,
                                   .lines = {"error: checksum"},
                                   .wire = "",
                                   .status = "",
                                   .purges = 1},
                      DialogueCase{.name = "FlashWithoutRomOnlyPurges",
                                   .profile = kLoader,
                                   .lines = {"Flash write"},
                                   .wire = "",
                                   .status = "",
                                   .purges = 1},
                      DialogueCase{.name = "ProgramWithoutCompleteOnlyPurges",
                                   .profile = kLoader,
                                   .lines = {"Program loaded"},
                                   .wire = "",
                                   .status = "",
                                   .purges = 1},
                      DialogueCase{.name = "ProgrammingComplete",
                                   .profile = kWatch,
                                   .lines = {"Program flash complete"},
                                   .wire = "",
                                   .status = "Programming complete",
                                   .purges = 1},
                      DialogueCase{.name = "SeveralRulesOnOneLineInOrder",
                                   .profile = kLoader,
                                   .lines = {"vmfltot started OKAY"},
                                   .wire = " XL",
                                   .status = "Download start",
                                   .purges = 3,
                                   .erase_count = 1,
                                   .okay_count = 1},
                      DialogueCase{.name = "AddressErrorAfterOkay",
                                   .profile = kWatch,
                                   .lines = {"OKAY, then error at address 0"},
                                   .wire = "LE",
                                   .status = "Erase start !",
                                   .purges = 2,
                                   .okay_count = 1},
                      DialogueCase{.name = "ProgramCompleteAfterBothTransfers",
                                   .profile = kLoader,
                                   .lines = {"Now: Flash to rom, Program complete"},
                                   .wire = "",
                                   .status = "Programming complete",
                                   .purges = 3,
                                   .boxes = {"FILE open Error", "FILE open Error"},
                                   .in_order = {"box:FILE open Error", "box:FILE open Error",
                                                "status:Programming complete"}},
                      DialogueCase{.name = "NowWithoutImageFile",
                                   .profile = kWatch,
                                   .lines = {"Download Now"},
                                   .wire = "",
                                   .status = "",
                                   .purges = 1,
                                   .boxes = {"FILE open Error"}},
                      DialogueCase{.name = "NowAndFlashRomStartTwoTransfers",
                                   .profile = kLoader,
                                   .lines = {"Now: Flash to rom"},
                                   .wire = "",
                                   .status = "",
                                   .purges = 2,
                                   .boxes = {"FILE open Error", "FILE open Error"}}),
    testsupport::CaseName());

// The device answers a command byte at once; a purge after the byte could
// take its reply with it, when this program is slower than the device.
TEST(Dialogue, PurgeComesBeforeEachCommandByteNeverAfter) {
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  rig.Receive("vmfltot\r\nErase started\r\nErase OKAY\r\nFlash error at address 0x0000\r\n");
  std::vector<std::string> port_events;
  for (const std::string& event : rig.log.events) {
    if (event.starts_with("send") || event == "purge") port_events.push_back(event);
  }
  // The last purge is the "Flash" rule's, which answers nothing.
  EXPECT_EQ(port_events, (std::vector<std::string>{"purge", "send: ", "purge", "send:X", "purge",
                                                   "send:L", "purge", "send:X", "purge"}));
}

TEST(Dialogue, NotExaminedWhileDisarmed) {
  ControlRig rig(imageloader::kProfile);
  // The line holds words that four rules would answer if the dialogue were armed. Without a start
  // it must go to the console whole and leave the port alone.
  rig.Receive("vmfltot started OKAY Now\r\n");
  EXPECT_EQ(rig.port.send_calls, 0);
  EXPECT_EQ(rig.port.purges, 0);
  EXPECT_EQ(rig.window.console, (std::vector<std::string>{"vmfltot started OKAY Now"}));
}

TEST(Dialogue, StartArmsAndResetsCounters) {
  ControlRig rig(portwatch::kProfile);
  // Set to values other than 0, so that the reset can be seen. Counts carried over from an earlier
  // dialogue would matter: a second OKAY sends no L, and the number of erases decides when the box
  // appears.
  rig.link.OkayCount = 3;
  rig.link.EraseCount = 7;
  rig.control.StartDialogue();
  EXPECT_TRUE(rig.link.Active);
  EXPECT_EQ(rig.link.OkayCount, 0);
  EXPECT_EQ(rig.link.EraseCount, 0);
  EXPECT_FALSE(rig.window.start_enabled);
  // Starting sends nothing by itself; the first byte waits for a prompt from the device.
  EXPECT_EQ(rig.port.send_calls, 0);
}

TEST(Dialogue, SendFailureIsNotDetected) {
  ControlRig rig(imageloader::kProfile);
  // The port is closed before the dialogue starts, so the L for the OKAY cannot go out. Status,
  // counter and purge must still come out as they do after a successful send.
  rig.port.open = false;
  rig.Start();
  rig.Receive("Erase OKAY\r\n");
  EXPECT_EQ(rig.window.status, "Download start");
  EXPECT_EQ(rig.link.OkayCount, 1);
  EXPECT_EQ(rig.port.purges, 1);
}

}  // namespace
}  // namespace controltest
