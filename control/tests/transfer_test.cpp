/*
 * Feeds image files to the two programs through a rig of fakes and checks the bytes on the wire,
 * the message boxes, the progress steps and the state left behind. A transfer test builds a
 * scratch directory and a rig, starts the rig so that the link is armed, writes the image under
 * the name the link looks for and then sends the prompt that sets off loading, checking and
 * sending. The profile decides the rules: imageloader leaves line one unsent and stops after an
 * end record, while portwatch sends every line that is not blank. The tests at the end drive the
 * line reader and the pacers directly, without a rig.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/image_file.h"
#include "control/pacing.h"
#include "image_checks.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"
#include "tests/support/wire_oracle.h"
#include "toolchain_images.h"

namespace controltest {
namespace {

using control::CharacterPacer;
using control::FileError;
using control::ImageFile;
using control::ImageFileSize;
using control::ImageLines;
using control::kMaxImageSize;
using control::LinePacer;
using control::VariantProfile;
using testsupport::PrintTo;

using namespace std::string_literals;
using testsupport::ControlRig;
using testsupport::ScratchDirectory;

// The tests tell the programs apart by comparing these pointers. A case that pointed to a copy of
// the imageloader profile would be taken for portwatch and get the wrong kind of image.
const VariantProfile* const kLoader = &imageloader::kProfile;
const VariantProfile* const kWatch = &portwatch::kProfile;

// Writes the image where the program looks for it and asks for it.
void SendImageFile(ControlRig& rig, const ScratchDirectory& scratch, const std::string& content) {
  // The file has to be in place before the prompt, because the prompt is what makes the program
  // open it.
  scratch.Write(rig.link.ImageFileName, content);
  rig.Receive("Download Now\r\n");
}

// On the wire a record keeps its two type characters as text, each pair of hex digits after them
// becomes one byte, and a single CR ends it whatever the file's line end was. S1030000FC goes out
// as 7 bytes: S, 1, 03, 00, 00, FC, CR. The checksum is the complement of the low byte of the sum
// of the bytes before it, here 03, so FC. Without the s suffix the string would end at the first
// zero byte.
const std::string kS1 = "S1\x03\x00\x00\xFC\r"s;
const std::string kS9 = "S9\x03\x00\x00\xFC\r"s;
// The count 06 covers two address bytes, three data bytes and the checksum. 06 + 48 + 44 + 52 is
// E4 in hex, and its complement is 1B.
const std::string kS0 = "S0\x06\x00\x00\x48\x44\x52\x1B\r"s;

struct WireCase {
  const char* name;
  const VariantProfile* profile;
  std::string image;
  // Raw bytes with zeros among them, so the cases build it from strings that carry their length.
  std::string wire;
};

class TransferWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(TransferWireTest, SendsExactBytes) {
  ScratchDirectory scratch;
  ControlRig rig(*GetParam().profile);
  rig.Start();
  SendImageFile(rig, scratch, GetParam().image);
  // The list of boxes is compared whole, so an extra box fails the test just as a missing one
  // does.
  EXPECT_EQ(rig.window.boxes, (std::vector<std::string>{"Transfer Compelete"}));
  EXPECT_EQ(rig.port.wire, GetParam().wire);
  EXPECT_EQ(rig.port.send_calls, static_cast<int>(GetParam().wire.size()));  // one byte per call
}

// A header, an S1, an S9 and one more S1 after the end record, so that one file shows both rules:
// imageloader sends only the second and third lines, portwatch all four.
const std::string kImage = "S00600004844521B\r\nS1030000FC\r\nS9030000FC\r\nS1030000FC\r\n";
// The longest record there is: a count of 255, 514 characters.
const std::string kLongRecord = MakeRecord('3', std::string(8, '0') + std::string(500, 'A'));

// The cases cover which lines go out, which line ends are understood and which lines count as
// blank. LF, CR LF and CR alone must give the same wire. For the long record the bytes after the
// type are the count 255, four zero address bytes and 250 times AA: 255 + 250 * 170 is 42755, its
// low byte is 03, and so the checksum is FC.
INSTANTIATE_TEST_SUITE_P(
    Images, TransferWireTest,
    ::testing::Values(
        WireCase{"LoaderSkipsFirstLineAndStopsAtEnd", kLoader, kImage, kS1 + kS9},
        WireCase{"WatchSendsEveryLine", kWatch, kImage, kS0 + kS1 + kS9 + kS1},
        WireCase{"LfLineEnds", kWatch, "S1030000FC\nS9030000FC\n", kS1 + kS9},
        WireCase{"LastLineWithoutLineEnd", kLoader, "S0\r\nS1030000FC\r\nS9030000FC", kS1 + kS9},
        WireCase{"LowercaseHex", kWatch, "S1030000fc\r\n", kS1},
        WireCase{"BlankLinesSendNothing", kLoader, "S0\r\n\r\nS1030000FC\n\n\r\nS9030000FC\r\n",
                 kS1 + kS9},
        WireCase{"BlankLinesSendNothingInWatch", kWatch, "\r\nS1030000FC\r\n\r\n", kS1},
        WireCase{"EndRecordS7AndS8AlsoEnd", kLoader, "S0\nS70500000000FA\nS1030000FC\n",
                 "S7\x05\x00\x00\x00\x00\xFA\r"s},
        WireCase{"LoaderLeavesAnotherRecordOnLineOneUnsent", kLoader,
                 "S5030001FB\r\nS1030000FC\r\nS9030000FC\r\n", kS1 + kS9},
        WireCase{"LoaderLeavesTextOnLineOneUnsent", kLoader,
                 "made by hand\r\nS1030000FC\r\nS9030000FC\r\n", kS1 + kS9},
        WireCase{"WatchSendsAnS1OnLineOne", kWatch, "S1030000FC\r\nS9030000FC\r\n", kS1 + kS9},
        WireCase{"LinesOfBlanksSendNothing", kLoader,
                 "S0\r\n \t \r\nS1030000FC\r\n\t\nS9030000FC\r\n", kS1 + kS9},
        WireCase{"LinesOfBlanksSendNothingInWatch", kWatch, "  \r\nS1030000FC\r\n \r\n", kS1},
        WireCase{"CrLineEnds", kLoader, "S0\rS1030000FC\rS9030000FC\r", kS1 + kS9},
        WireCase{"CrLineEndsInWatch", kWatch, "S1030000FC\rS9030000FC", kS1 + kS9},
        WireCase{"LongRecordGoesOutWhole", kWatch, kLongRecord + "\r\n",
                 "S3\xFF"s + std::string(4, '\0') + std::string(250, '\xAA') + "\xFC\r"s}),
    testsupport::CaseName());

// imageloader: an S0 header, S1 lines, the last one S9, `lines` lines in all.
std::string LoaderImageOfLines(int lines) {
  std::string image = "S0030000FC\r\n";
  // Adds lines - 2 records between the first line and the last, so 99 lines means 97 of these. The
  // result never has fewer than two lines, so a smaller count cannot be asked for.
  for (int i = 2; i < lines; ++i) image += "S1030000FC\r\n";
  return image + "S9030000FC\r\n";
}

// portwatch: CR LF lines, exactly `bytes` bytes on disk (an even number, at
// least 12), so every byte of the file is one tick. The last record's data
// makes up the size: a record of n data bytes takes 12 + 2n bytes.
std::string WatchImageOfBytes(int bytes) {
  // A plain S1 line takes 12 bytes, and the loop runs while at least 24 are missing, so 12 or more
  // are left for the last record, enough for its fixed parts. For 50 bytes, three plain lines make
  // 36 and 14 are left.
  std::string image;
  while (bytes - static_cast<int>(image.size()) >= 24) image += "S1030000FC\r\n";
  const int rest = bytes - static_cast<int>(image.size());
  // Type, count, checksum and line end take 8 bytes, so rest - 8 digits of address and data fill
  // the line exactly. A rest of 14 gives 6 digits: four of address and one zero data byte. An odd
  // rest would leave half a byte, which is why the size must be even.
  return image + MakeRecord('1', std::string(static_cast<std::size_t>(rest - 8), '0')) + "\r\n";
}

struct PacingCase {
  const char* name;
  const VariantProfile* profile;
  int size;  // lines for imageloader, bytes for portwatch
  // Steps over the whole transfer, with portwatch's closing step counted in.
  int steps;
  std::string image = {};  // of that size, in place of the made-up one
};

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingTest, StepsProgressBar) {
  const PacingCase& c = GetParam();
  const std::string image = !c.image.empty()       ? c.image
                            : c.profile == kLoader ? LoaderImageOfLines(c.size)
                                                   : WatchImageOfBytes(c.size);
  if (c.profile == kWatch) {
    // Checks the builder and the hand-written image: a file of another size would have another
    // number of ticks, and the step count below would mean nothing.
    ASSERT_EQ(image.size(), static_cast<std::size_t>(c.size));
  }
  ScratchDirectory scratch;
  ControlRig rig(*c.profile);
  rig.Start();
  SendImageFile(rig, scratch, image);
  // An image that was refused or broken off would also step too seldom, so the steps are judged
  // only after a complete transfer.
  ASSERT_EQ(rig.window.boxes, (std::vector<std::string>{"Transfer Compelete"}));
  EXPECT_EQ(rig.window.steps, c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PacingTest,
    ::testing::Values(
        PacingCase{.name = "Loader99Lines", .profile = kLoader, .size = 99, .steps = 0},
        PacingCase{.name = "Loader150Lines", .profile = kLoader, .size = 150, .steps = 0},
        PacingCase{.name = "Loader199Lines", .profile = kLoader, .size = 199, .steps = 0},
        PacingCase{.name = "Loader200Lines", .profile = kLoader, .size = 200, .steps = 100},
        PacingCase{.name = "Loader250Lines", .profile = kLoader, .size = 250, .steps = 125},
        PacingCase{.name = "Loader299Lines", .profile = kLoader, .size = 299, .steps = 149},
        PacingCase{.name = "Loader1000Lines", .profile = kLoader, .size = 1000, .steps = 100},
        PacingCase{.name = "Watch50Bytes", .profile = kWatch, .size = 50, .steps = 51},
        PacingCase{.name = "Watch100Bytes", .profile = kWatch, .size = 100, .steps = 51},
        PacingCase{.name = "Watch1000Bytes", .profile = kWatch, .size = 1000, .steps = 91},
        PacingCase{.name = "Watch10000Bytes", .profile = kWatch, .size = 10000, .steps = 100},
        // A blank line's line end ticks too: 16 ticks, each a step, and the last.
        PacingCase{.name = "WatchBlankLinesTick",
                   .profile = kWatch,
                   .size = 16,
                   .steps = 17,
                   .image = "\r\n\r\nS1030000FC\r\n"}),
    testsupport::CaseName());

TEST(Transfer, FirstLoaderStepComesAfterStepMinusOneLines) {
  ScratchDirectory scratch;
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  SendImageFile(rig, scratch, LoaderImageOfLines(1000));  // step 10
  const auto first_step = std::find(rig.log.events.begin(), rig.log.events.end(), "step");
  // Sends and steps share one log, so their order can be read from it. No other byte of these
  // records is a CR, so counting the CRs counts the finished records.
  const auto records = std::count(rig.log.events.begin(), first_step, "send:\r");
  EXPECT_EQ(records, 9);
}

TEST(Transfer, CompletionDisarmsInOrder) {
  ScratchDirectory scratch;
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  // An erase is run first so that there is dialogue state for the completion to keep or clear:
  // afterwards EraseCount is still 1 and OkayCount is 0.
  rig.Receive("Erase started\r\nErase OKAY\r\n");
  rig.log.events.clear();
  SendImageFile(rig, scratch, "S0\r\nS9030000FC\r\n");

  // The last nine events run from the CR of the S9 record to the final repaint. Their order is
  // part of the check: "sent" must come before the beep and the box, and the start button is
  // enabled only after the box.
  const std::vector<std::string> tail(rig.log.events.end() - 9, rig.log.events.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"send:\r", "sent", "beep", "box:Transfer Compelete", "purge",
                                      "start-enabled", "focus", "purge", "repaint"}));
  EXPECT_FALSE(rig.link.Active);
  EXPECT_EQ(rig.link.OkayCount, 0);
  EXPECT_EQ(rig.link.EraseCount, 1);               // only "Start" resets it
  EXPECT_EQ(rig.window.status, "Download start");  // the transfer writes no status

  // Takes the image off the record, so that the comparison below sees the new "L" alone.
  rig.port.wire.clear();
  rig.control.StartDialogue();
  rig.Receive("Erase OKAY\r\n");
  EXPECT_EQ(rig.port.wire, "L");  // a new armed period sends "L" again
}

struct SendFailureCase {
  const char* name;
  const VariantProfile* profile;
  // Both programs send the same 14 bytes. Calls 1 and 2 are the type characters, 3 to 6 the count,
  // address and checksum, 7 the CR, and 8 to 14 repeat this for the S9 record. Call 9 therefore
  // fails in the type, 13 in the data and 14 at the last CR, and the box names the part.
  int failing_call;  // 1-based send of the image "S1030000FC" + "S9030000FC"; 0: none
  const char* box;
  // False: every byte is taken, and the last ones never leave the port.
  bool output_leaves = true;
};

class SendFailureTest : public ::testing::TestWithParam<SendFailureCase> {};

// Lets the transfer fail once, then lifts the fault and prompts again. The second attempt must
// send the image from its first byte and not go on where the first one stopped. It needs no new
// start, because a failed transfer leaves the link armed.
TEST_P(SendFailureTest, StaysArmedAndSendsWholeImageOnNextPrompt) {
  const SendFailureCase& c = GetParam();
  ScratchDirectory scratch;
  ControlRig rig(*c.profile);
  rig.Start();
  // Calls are numbered from 1, so a failing_call of 0 refuses nothing and leaves the fault to
  // output_leaves.
  rig.port.fail_send = [&](int call) { return call == c.failing_call; };
  rig.port.output_leaves = c.output_leaves;
  // imageloader does not send line one, so its file gets an S0 there. That keeps the sent bytes,
  // and with them the call numbers, the same for both programs.
  const std::string image =
      c.profile == kLoader ? "S0\r\nS1030000FC\r\nS9030000FC\r\n" : "S1030000FC\r\nS9030000FC\r\n";
  SendImageFile(rig, scratch, image);

  EXPECT_EQ(rig.window.boxes, (std::vector<std::string>{c.box}));
  // A send failure shows its box without a beep, unlike a completed transfer or an image that
  // cannot be opened.
  EXPECT_EQ(std::count(rig.log.events.begin(), rig.log.events.end(), "beep"), 0);
  EXPECT_TRUE(rig.link.Active);
  EXPECT_FALSE(rig.window.start_enabled);
  // The progress bar stays where the error left it.
  const auto box = std::find(rig.log.events.begin(), rig.log.events.end(), "box:"s + c.box);
  // If the box were not in the log, the count below would run over an empty range and pass without
  // proving anything.
  ASSERT_NE(box, rig.log.events.end());
  EXPECT_EQ(std::count(box, rig.log.events.end(), "step"), 0);

  rig.port.fail_send = nullptr;
  rig.port.output_leaves = true;
  // The bytes taken before the failure are still recorded, so the wire is emptied to see the
  // second attempt by itself.
  rig.port.wire.clear();
  rig.window.steps = 0;
  rig.Receive("Download Now\r\n");
  EXPECT_EQ(rig.port.wire, kS1 + kS9);
  EXPECT_EQ(rig.window.boxes.back(), "Transfer Compelete");
  EXPECT_FALSE(rig.link.Active);
}

INSTANTIATE_TEST_SUITE_P(
    Points, SendFailureTest,
    ::testing::Values(
        SendFailureCase{"LoaderSend1", kLoader, 1, "Transfer Error(first Loop)"},
        SendFailureCase{"LoaderSend2", kLoader, 2, "Transfer Error(first Loop)"},
        SendFailureCase{"LoaderSend4", kLoader, 4, "Transfer Error(second Loop)"},
        SendFailureCase{"LoaderSend7", kLoader, 7, "Transfer Error(CR)"},
        SendFailureCase{"LoaderSend14", kLoader, 14, "Transfer Error(CR)"},
        SendFailureCase{"WatchSend9", kWatch, 9, "Transfer Error(first Loop)"},
        SendFailureCase{"WatchSend13", kWatch, 13, "Transfer Error(second Loop)"},
        SendFailureCase{"WatchSend7", kWatch, 7, "Transfer Error(CR)"},
        SendFailureCase{"LoaderLastBytesNeverLeft", kLoader, 0, "Transfer Error(not sent)", false},
        SendFailureCase{"WatchLastBytesNeverLeft", kWatch, 0, "Transfer Error(not sent)", false}),
    testsupport::CaseName());

// A record longer than the runs the transfer hands the port: a byte refused
// at either side of a run's edge ends the transfer there, with the part and
// the count of the bytes before it, and none after it goes out.
struct LongLineFailureCase {
  const char* name;
  int failing_call;  // 1-based send of the long record's wire form
  // The last thing the observer is told: the part that failed, the line in the file, counted from
  // 1 with the unsent first line included, and before the slash the number of bytes that got out.
  const char* outcome;
};

class LongLineFailureTest : public ::testing::TestWithParam<LongLineFailureCase> {};

TEST_P(LongLineFailureTest, EndsAtTheRefusedByte) {
  const LongLineFailureCase& c = GetParam();
  ScratchDirectory scratch;
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  rig.port.fail_send = [&](int call) { return call == c.failing_call; };
  SendImageFile(rig, scratch, "S0\r\n" + kLongRecord + "\r\nS9030000FC\r\n");

  const std::string wire = testsupport::WireForm(kLongRecord);
  // The 514 characters become 2 type bytes, 256 bytes from the other 512 digits and the CR. The
  // table's call numbers rest on this length, 259 being the CR.
  ASSERT_EQ(wire.size(), 259u);
  // The refused byte is not on the wire, but its call is counted, so the wire is one shorter than
  // send_calls.
  EXPECT_EQ(rig.port.wire, wire.substr(0, static_cast<std::size_t>(c.failing_call - 1)));
  EXPECT_EQ(rig.port.send_calls, c.failing_call);
  EXPECT_EQ(rig.observer.outcomes.back(), c.outcome);
}

// Calls 64 and 65 lie on the two sides of the first run's edge. When call 65 is refused, 64 bytes
// are already out, so the outcome says 64. Call 2 is the type digit, with only the S sent before
// it.
INSTANTIATE_TEST_SUITE_P(
    Runs, LongLineFailureTest,
    ::testing::Values(LongLineFailureCase{"FirstRunsLastByte", 64, "failed:data line 2 sent 63/1"},
                      LongLineFailureCase{"SecondRunsFirstByte", 65,
                                          "failed:data line 2 sent 64/1"},
                      LongLineFailureCase{"LastRunsLineEnd", 259, "failed:cr line 2 sent 258/1"},
                      LongLineFailureCase{"TypeCharacter", 2, "failed:type line 2 sent 1/1"}),
    testsupport::CaseName());

struct RefusedCase {
  const char* name;
  const VariantProfile* profile;
  std::string image;
  const char* box;
};

class RefusedImageTest : public ::testing::TestWithParam<RefusedCase> {};

// The bad line may be the last one, with good records before it, and still no byte may go out. The
// image therefore has to be checked as a whole before the send begins.
TEST_P(RefusedImageTest, BeepsBoxesAndSendsNothing) {
  const RefusedCase& c = GetParam();
  ScratchDirectory scratch;
  ControlRig rig(*c.profile);
  rig.Start();
  SendImageFile(rig, scratch, c.image);
  ExpectRefused(rig, c.box);
}

// A file can be wrong in several ways, and the box names what is found first. For imageloader a
// data record on line one comes first, even a torn one in a file with no end record, then the
// lines it would send, then the lack of an end record. In S1050010AABB86 the bytes 05, 10, AA and
// BB add up to 17A, whose low byte 7A has the complement 85, so 86 is off by one. The far too long
// line has 10,000 characters where a record has at most 514.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedImageTest,
    ::testing::Values(
        RefusedCase{"LoaderNoEndRecord", kLoader, "S0\r\nS1030000FC\r\n",
                    "FILE format Error(no end record)"},
        RefusedCase{"LoaderEmptyFile", kLoader, "", "FILE format Error(no record)"},
        RefusedCase{"LoaderNonHexDigit", kLoader,
                    "S0\r\nS1030000FC\r\nS1030000FG\r\nS9030000FC\r\n",
                    "FILE format Error(line 3)"},
        RefusedCase{"LoaderOddDigits", kLoader, "S0\r\nS1030000F\r\nS9030000FC\r\n",
                    "FILE format Error(line 2)"},
        RefusedCase{"LoaderOneCharacter", kLoader, "S0\nS\nS9030000FC\n",
                    "FILE format Error(line 2)"},
        RefusedCase{"WatchChecksFirstLine", kWatch, "not hex!\r\nS1030000FC\r\n",
                    "FILE format Error(line 1)"},
        RefusedCase{"WatchChecksLinesAfterEndRecord", kWatch, "S1030000FC\nS9030000FC\nS1 03\n",
                    "FILE format Error(line 3)"},
        RefusedCase{"WatchLastLineWithoutLineEnd", kWatch, "S1030000FC\nS1030",
                    "FILE format Error(line 2)"},
        // A file still being written: the count says 0x13, 7 bytes follow.
        RefusedCase{"WatchTornLastRecord", kWatch, "S1030000FC\r\nS1130000285F245F2212226A00\r\n",
                    "FILE format Error(line 2)"},
        RefusedCase{"LoaderTornEndRecord", kLoader, "S00600004844521B\r\nS1030000FC\r\nS9030",
                    "FILE format Error(line 3)"},
        RefusedCase{"LoaderBadChecksum", kLoader,
                    "S0\r\nS1030000FC\r\nS1050010AABB86\r\nS9030000FC\r\n",
                    "FILE format Error(line 3)"},
        RefusedCase{"WatchBadChecksumOnTheHeader", kWatch,
                    "S00600004844521C\r\nS1030000FC\r\nS9030000FC\r\n",
                    "FILE format Error(line 1)"},
        RefusedCase{"LoaderRecordRunOnPastItsCount", kLoader,
                    "S0\r\nS1030000FC00\r\nS9030000FC\r\n", "FILE format Error(line 2)"},
        RefusedCase{"LoaderLineTwoAfterAnEndRecordOnLineOne", kLoader,
                    "S9030000FC\r\nS1030000FD\r\n", "FILE format Error(line 2)"},
        // Its lines are checked before the end record is looked for.
        RefusedCase{"LoaderIntelHex", kLoader,
                    ":020000040800F2\r\n:04000000DEADBEEFC4\r\n:00000001FF\r\n",
                    "FILE format Error(line 2)"},
        RefusedCase{"WatchIntelHex", kWatch,
                    ":020000040800F2\r\n:04000000DEADBEEFC4\r\n:00000001FF\r\n",
                    "FILE format Error(line 1)"},
        RefusedCase{"WatchEmptyFile", kWatch, "", "FILE format Error(no record)"},
        RefusedCase{"WatchOnlyBlankLines", kWatch, "\r\n\n\r\n", "FILE format Error(no record)"},
        RefusedCase{"LoaderOnlyBlankLines", kLoader, "\r\n\r\n", "FILE format Error(no record)"},
        // The first line is never sent, so nothing would go out.
        RefusedCase{"LoaderOnlyAnEndRecordOnLineOne", kLoader, "S9030000FC\r\n",
                    "FILE format Error(no record)"},
        RefusedCase{"LoaderOnlyAHeader", kLoader, "S00600004844521B\r\n",
                    "FILE format Error(no end record)"},
        // The first line is never sent: flash bytes there would be lost.
        RefusedCase{"LoaderS1OnLineOne", kLoader, "S1030000FC\r\nS9030000FC\r\n",
                    "FILE format Error(line 1)"},
        RefusedCase{"LoaderS2OnLineOne", kLoader, "S204000000FB\nS1030000FC\nS9030000FC\n",
                    "FILE format Error(line 1)"},
        RefusedCase{"LoaderS3OnLineOne", kLoader, "S30500000000FA\rS9030000FC\r",
                    "FILE format Error(line 1)"},
        RefusedCase{"LoaderTornS1OnLineOneWithoutEnd", kLoader, "S1030\r\nS1030000FC\r\n",
                    "FILE format Error(line 1)"},
        // Line ends of CR alone count lines as the others do.
        RefusedCase{"LoaderBadLineAfterCrLineEnds", kLoader, "S0\rS1030000FC\rS1 03\rS9030000FC\r",
                    "FILE format Error(line 3)"},
        RefusedCase{"LoaderNoEndRecordWithCrLineEnds", kLoader, "S0\rS1030000FC\r",
                    "FILE format Error(no end record)"},
        RefusedCase{"WatchOnlyBlanks", kWatch, " \r\n\t\r\n  \t\n", "FILE format Error(no record)"},
        // Well-formed pairs, but far longer than any record can be.
        RefusedCase{"LoaderLineFarLongerThanAnyRecord", kLoader,
                    "S0\r\nS1030000FC\r\nS3" + std::string(9998, '5') + "\r\nS9030000FC\r\n",
                    "FILE format Error(line 3)"}),
    testsupport::CaseName());

// Files as objcopy and srec_cat write them (images/README), with LF or CR LF
// line ends, in upper or lower case: each goes out byte for byte.
enum class Form { kAsWritten, kCrLf, kLowerCaseCrLf };

struct ToolchainCase {
  // Owned here, unlike the names in the other tables, because it is put together at run time.
  std::string name;
  // The image's name and not its text; the test finds the text by it.
  std::string_view image;
  Form form;
  const VariantProfile* profile;
};

// Rewrites an image with the line ends and letter case of the form. The text must have LF line
// ends, the last line included: with no LF to find, end is npos, npos + 1 wraps to 0 and the loop
// would start again.
std::string InForm(std::string_view text, Form form) {
  std::string file;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string line(text.substr(at, end - at));
    if (form == Form::kLowerCaseCrLf) {
      // Starts at 2 so that the S and the type digit stay as they are: S1030000FC becomes
      // S1030000fc.
      for (std::size_t i = 2; i < line.size(); ++i) {
        // tolower is defined only for unsigned char values and EOF, so a char that might be
        // negative is cast first.
        line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
      }
    }
    file += line + (form == Form::kAsWritten ? "\n" : "\r\n");
    at = end + 1;
  }
  return file;
}

// The loader's form of the lines that go out, worked out here on its own.
std::string ExpectedWire(std::string_view text, bool by_lines) {
  std::string wire;
  int number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line(text.substr(at, end - at));
    at = end + 1;
    // The increment stands first in the condition, so each line is counted whether or not by_lines
    // is set, and only imageloader drops the first.
    if (++number == 1 && by_lines) continue;
    wire += line.substr(0, 2);
    // Takes the line as a well-formed record with an even number of digits and checks nothing, as
    // the text must be the tools' own. S1030000FC gives 03, 00, 00 and FC after its type.
    for (std::size_t i = 2; i < line.size(); i += 2) {
      wire.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    wire += '\r';
    // S7, S8 and S9 are the end records for 32, 24 and 16 bit addresses. The break comes after the
    // CR is added, so the end record itself still goes out.
    if (by_lines && (line[1] == '7' || line[1] == '8' || line[1] == '9')) break;
  }
  return wire;
}

// Crosses each image with each form and each program. googletest wants names that are unique and
// made of letters, digits and underscores, so all three parts go into the name, as in
// srec_cat_no_start_CrLf_Imageloader.
std::vector<ToolchainCase> ToolchainCases() {
  std::vector<ToolchainCase> cases;
  const std::pair<Form, const char*> forms[] = {
      {Form::kAsWritten, "Lf"}, {Form::kCrLf, "CrLf"}, {Form::kLowerCaseCrLf, "LowerCaseCrLf"}};
  for (const ToolchainImage& image : kToolchainImages) {
    for (const auto& [form, form_name] : forms) {
      for (const VariantProfile* profile : kBothPrograms) {
        cases.push_back({std::string(image.name) + "_" + form_name +
                             (profile == kLoader ? "_Imageloader" : "_Portwatch"),
                         image.name, form, profile});
      }
    }
  }
  return cases;
}

class ToolchainImageTest : public ::testing::TestWithParam<ToolchainCase> {};

TEST_P(ToolchainImageTest, GoesOutByteForByte) {
  const ToolchainCase& c = GetParam();
  const auto image = std::find_if(std::begin(kToolchainImages), std::end(kToolchainImages),
                                  [&](const ToolchainImage& i) { return i.name == c.image; });
  ASSERT_NE(image, std::end(kToolchainImages));
  ScratchDirectory scratch;
  ControlRig rig(*c.profile);
  rig.Start();
  SendImageFile(rig, scratch, InForm(image->text, c.form));
  const bool by_lines = c.profile == kLoader;
  // srec_cat writes no end record without -execution-start-address, and
  // imageloader's loader would wait for one.
  if (by_lines && c.image == "srec_cat_no_start") {
    ExpectRefused(rig, "FILE format Error(no end record)");
    return;
  }
  EXPECT_EQ(rig.window.boxes, (std::vector<std::string>{"Transfer Compelete"}));
  // Worked out from the text as the tool wrote it and not from the converted file, so neither the
  // line ends nor the letter case may show on the wire.
  EXPECT_EQ(rig.port.wire, ExpectedWire(image->text, by_lines));
}

INSTANTIATE_TEST_SUITE_P(Files, ToolchainImageTest, ::testing::ValuesIn(ToolchainCases()),
                         testsupport::CaseName());

TEST(Transfer, LoaderChecksOnlyLinesItSends) {
  ScratchDirectory scratch;
  ControlRig rig(imageloader::kProfile);
  rig.Start();
  SendImageFile(rig, scratch, "header, not hex\r\nS9030000FC\r\ntrailer, not hex\r\n");
  EXPECT_EQ(rig.window.boxes, (std::vector<std::string>{"Transfer Compelete"}));
  EXPECT_EQ(rig.port.wire, kS9);
}

TEST(Transfer, UnopenableImageIsFileOpenError) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.Path() / "os.hex.tmp");
  for (const VariantProfile* profile : {kLoader, kWatch}) {
    ControlRig rig(*profile);
    // One program gets a name with no file behind it, the other an empty name; both must end in
    // the same error.
    rig.link.ImageFileName = profile == kLoader ? "missing.hex" : "";
    rig.Start();
    // Both prompts ask for the image. The failed open leaves the link armed, so the second prompt
    // tries again and gives a second beep and a second box.
    rig.Receive("Download Now\r\nFlash to rom\r\n");
    EXPECT_EQ(rig.window.boxes, (std::vector<std::string>{"FILE open Error", "FILE open Error"}));
    EXPECT_EQ(std::count(rig.log.events.begin(), rig.log.events.end(), "beep"), 2);
    EXPECT_EQ(rig.port.send_calls, 0);
    EXPECT_TRUE(rig.link.Active);
  }
}

TEST(Transfer, LoaderReadsTheChosenFile) {
  ScratchDirectory scratch;
  // A decoy: if this file were loaded, an S1 record would stand on the wire before the S9.
  scratch.Write("logo.hex", "S0\r\nS1030000FC\r\nS9030000FC\r\n");
  std::filesystem::create_directory(scratch.Path() / "img");
  scratch.Write("img/boot.hex", "S0\r\nS9030000FC\r\n");
  ControlRig rig(imageloader::kProfile);
  rig.link.ImageFileName = (scratch.Path() / "img" / "boot.hex").string();
  rig.Start();
  rig.Receive("Download Now\r\n");
  EXPECT_EQ(rig.port.wire, kS9);

  rig.link.ImageFileName.clear();  // an empty name is tried and fails
  // The finished transfer disarmed the link, so it is started again before the next prompt.
  rig.Start();
  rig.Receive("Download Now\r\n");
  EXPECT_EQ(rig.window.boxes.back(), "FILE open Error");
}

struct UnloadableCase {
  const char* name;
  // Puts the path into the state on which loading must fail; the missing file needs nothing done.
  MakeFile make;
};

class UnloadableImageTest : public ::testing::TestWithParam<UnloadableCase> {};

TEST_P(UnloadableImageTest, IsFileOpenErrorWithNothingSent) {
  for (const VariantProfile* profile : kBothPrograms) {
    ExpectImageNotLoaded(*profile, GetParam().make);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnloadableImageTest,
    ::testing::Values(UnloadableCase{"Missing", [](const std::filesystem::path&) {}},
                      UnloadableCase{"Directory",
                                     [](const std::filesystem::path& path) {
                                       std::filesystem::create_directory(path);
                                     }},
                      // Sparse, so that it takes no disk; refused before anything is read.
                      UnloadableCase{"OverTheBound",
                                     [](const std::filesystem::path& path) {
                                       // The temporary stream closes at the end of this statement,
                                       // before the file is resized. imageloader would send these
                                       // records, so only the size, one byte over the bound,
                                       // stands in the way.
                                       std::ofstream(path) << "S0\r\nS9030000FC\r\n";
                                       std::filesystem::resize_file(path, kMaxImageSize + 1);
                                     }}),
    testsupport::CaseName());

struct ChangedCase {
  const char* name;
  MakeFile change;
};

class ChangedWhileSentTest : public ::testing::TestWithParam<ChangedCase> {};

// The program must work from what it loaded at the prompt. Cutting, overwriting, replacing or
// removing the file after that may not change a byte on the wire.
TEST_P(ChangedWhileSentTest, SendsImageAsAtPrompt) {
  for (const VariantProfile* profile : kBothPrograms) {
    ExpectSentAsLoaded(*profile, GetParam().change);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileSentTest,
    ::testing::Values(ChangedCase{"Truncated",
                                  [](const std::filesystem::path& path) {
                                    std::filesystem::resize_file(path, 20);
                                  }},
                      ChangedCase{"OverwrittenWithGarbage",
                                  [](const std::filesystem::path& path) {
                                    std::ofstream(path, std::ios::binary | std::ios::trunc)
                                        << "not hex, not records\r\nS1zz\r\nS9\r\n";
                                  }},
                      ChangedCase{"ReplacedByAnotherFile",
                                  [](const std::filesystem::path& path) {
                                    // Written beside the image and then renamed over it, which
                                    // puts another file behind the name and leaves the old file's
                                    // bytes alone. The overwriting case changes the bytes
                                    // themselves.
                                    const std::filesystem::path other = path.string() + ".new";
                                    std::ofstream(other, std::ios::binary)
                                        << "S0\r\nS9030000FC\r\n";
                                    std::filesystem::rename(other, path);
                                  }},
                      ChangedCase{"Removed",
                                  [](const std::filesystem::path& path) {
                                    std::filesystem::remove(path);
                                  }}),
    testsupport::CaseName());

struct LinesCase {
  const char* name;
  std::string file;
  // The lines without their ends. A line of only spaces and tabs is expected as an empty string,
  // while blanks after other text stay.
  std::vector<std::string> lines;
};

class ImageLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ImageLinesTest, EndsLinesAtCrLfLfOrCrAndBlanksAreBlank) {
  ScratchDirectory scratch;
  scratch.Write("image", GetParam().file);
  ImageFile image;
  // Loading does not judge records: cases with lines such as "x" or a bare "S1" must load too.
  ASSERT_EQ(image.Load("image"), FileError::kNone);
  EXPECT_EQ(ImageFileSize(image), GetParam().file.size());
  ImageLines lines(image);
  std::vector<std::string> read;
  // Next returns false once no line is left. It hands out views, so each line is copied into a
  // string for the comparison.
  for (std::string_view line; lines.Next(line);) read.emplace_back(line);
  EXPECT_EQ(read, GetParam().lines);
}

// CR LF is one line end, but LF CR is two, with an empty line between them. In the mixed case
// "x\r\r\nS9" the first CR ends x, the CR LF after it ends an empty line, and S9 needs no end of
// its own. A line end at the very end of the file starts no further line.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageLinesTest,
    ::testing::Values(LinesCase{"CrLf", "S0\r\nS1\r\n", {"S0", "S1"}},
                      LinesCase{"Lf", "S0\n\nS1\n", {"S0", "", "S1"}},
                      LinesCase{"CrAlone", "S0\rS1\rS9\r", {"S0", "S1", "S9"}},
                      LinesCase{"Mixed", "S0\r\n\nS1\rx\r\r\nS9", {"S0", "", "S1", "x", "", "S9"}},
                      LinesCase{"LfCrIsTwoEnds", "S0\n\rS1", {"S0", "", "S1"}},
                      LinesCase{"LastLineWithoutEnd", "S0\r\nS9", {"S0", "S9"}},
                      LinesCase{"SpacesAndTabsAreBlank", " \t \r\nS1 \n\t\n", {"", "S1 ", ""}}),
    testsupport::CaseName());

// The pacing of images far larger than any test can build: the counts are
// 64-bit, so an image of more than 2^31 lines or bytes steps as a small one.
struct LargePacingCase {
  const char* name;
  std::uint64_t size;  // lines (imageloader) or file bytes (portwatch)
  bool by_lines;
  std::vector<std::uint64_t> steps_at;  // 1-based calls that step, the first few
};

class LargePacingTest : public ::testing::TestWithParam<LargePacingCase> {};

TEST_P(LargePacingTest, StepsAtTheRightCalls) {
  const LargePacingCase& c = GetParam();
  LinePacer lines(c.size);
  CharacterPacer characters(c.size);
  std::vector<std::uint64_t> steps_at;
  // Advances only the pacer that by_lines picks, until it has stepped as often as the case lists.
  // Nothing else ends the loop, so a case may list only steps that the pacer reaches, and late
  // ones cost time: the second step for five billion bytes takes over 100 million calls.
  for (std::uint64_t call = 1; steps_at.size() < c.steps_at.size(); ++call) {
    if (c.by_lines ? lines.LineDone() : characters.Tick()) steps_at.push_back(call);
  }
  EXPECT_EQ(steps_at, c.steps_at);
}

// 2^31 / 100 is 21,474,836 rounded down, so the first step falls on call 21,474,835 and the next
// one 21,474,836 calls later, on 42,949,671. The small sizes follow the same rules with step 10:
// 9, 19, 29 for lines and 11, 22, 33 for bytes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LargePacingTest,
    ::testing::Values(
        // step 30,000,000: the first after step - 1 lines, then every step.
        LargePacingCase{
            "ThreeBillionLines", 3'000'000'000, true, {29'999'999, 59'999'999, 89'999'999}},
        LargePacingCase{"TwoToThe31Lines", std::uint64_t{1} << 31, true, {21'474'835, 42'949'671}},
        LargePacingCase{"SmallLoaderImage", 1000, true, {9, 19, 29}},
        // step 50,000,000: one step every step + 1 ticks.
        LargePacingCase{"FiveBillionBytes", 5'000'000'000, false, {50'000'001, 100'000'002}},
        LargePacingCase{"SmallWatchImage", 1000, false, {11, 22, 33}}),
    testsupport::CaseName());

}  // namespace
}  // namespace controltest
