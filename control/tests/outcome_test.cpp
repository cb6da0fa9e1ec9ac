/*
 * Drives a device control through a fake rig and checks two promises made to a front end. The
 * first suite feeds received text, with an optional image file and one optional refused send, then
 * compares the observer's whole list of outcomes, each tagged with the number of boxes shown by
 * then. A lone test does the same for a lost port. The second suite computes an image's wire size
 * before the rig is started and compares it with an independently built wire form and with the
 * bytes the transfer really sends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/image_file.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"
#include "tests/support/wire_oracle.h"
#include "toolchain_images.h"

namespace controltest {
namespace {

using control::VariantProfile;
using testsupport::ControlRig;
using testsupport::PrintTo;
using testsupport::ScratchDirectory;

// Pointers rather than copies, so case tables can carry them and a case can be told apart by
// identity, as WireSizeCases does with profile == kLoader.
const VariantProfile* const kLoader = &imageloader::kProfile;
const VariantProfile* const kWatch = &portwatch::kProfile;

// On the wire a record is its two type characters, one byte for each hex pair after them, and CR.
// The three lines therefore take 10, 7 and 7 bytes. The fail_send numbers and "sent" counts in the
// cases below are worked out from these lengths, so a change here shifts them.
const std::string kImage = "S00600004844521B\r\nS1030000FC\r\nS9030000FC\r\n";

// Some cases fill this by position and others by designators, which must follow declaration order,
// so moving a field affects both kinds.
struct OutcomeCase {
  const char* name;
  const VariantProfile* profile;
  std::vector<std::string> chunks;
  std::vector<std::string> outcomes;  // "what/boxes shown when told"
  std::string image = kImage;
  // False leaves no file at all, which is told as "refused:open"; a file that is there but holds
  // only blank lines is told as "refused:no-record".
  bool image_is_there = true;
  // False skips Start: a "Now" prompt then tells nothing, though a program-complete line is still
  // told.
  bool armed = true;
  int fail_send = 0;  // the 1-based send call the port refuses; 0: none
  bool output_leaves = true;
};

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// What a front end that decides by the outcomes is told, and when: after the
// box that tells the operator the same.
TEST_P(OutcomeTest, TellsTheObserver) {
  const OutcomeCase& c = GetParam();
  ScratchDirectory scratch;
  ControlRig rig(*c.profile);
  // Must come before the chunks are received, because the prompt in them makes the control open
  // the file.
  if (c.image_is_there) scratch.Write(rig.link.ImageFileName, c.image);
  // Equality, not a threshold: exactly one call is refused and later ones go through, which lets a
  // second prompt complete. Calls count from the rig's first send, and the cases rely on nothing
  // being sent before the image.
  if (c.fail_send != 0) rig.port.fail_send = [&c](int call) { return call == c.fail_send; };
  rig.port.output_leaves = c.output_leaves;
  if (c.armed) rig.Start();
  for (const std::string& chunk : c.chunks) rig.Receive(chunk);
  // Comparing the whole list also pins the order and rules out extra outcomes; an empty list
  // demands silence.
  EXPECT_EQ(rig.observer.outcomes, c.outcomes);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"LoaderRoad", kLoader, {"Download Now\r"}, {"requested/0", "complete/1"}},
        OutcomeCase{"WatchFlashRom", kWatch, {"Flash rom\r"}, {"requested/0", "complete/1"}},
        OutcomeCase{.name = "ImageMissing",
                    .profile = kLoader,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "refused:open/1"},
                    .image_is_there = false},
        OutcomeCase{.name = "BadRecord",
                    .profile = kLoader,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "refused:line 3/1"},
                    .image = "S0\r\nS1030000FC\r\nS1030000FD\r\nS9030000FC\r\n"},
        OutcomeCase{.name = "NoEndRecord",
                    .profile = kLoader,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "refused:no-end/1"},
                    .image = "S0\r\nS1030000FC\r\n"},
        OutcomeCase{.name = "NoRecord",
                    .profile = kWatch,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "refused:no-record/1"},
                    .image = "\r\n\r\n"},
        // S1030000FC goes out as 7 bytes: "S", "1", four data bytes, CR.
        OutcomeCase{.name = "TypeCharacterNotTaken",
                    .profile = kLoader,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "failed:type line 2 sent 0/1"},
                    .fail_send = 1},
        OutcomeCase{.name = "DataByteNotTaken",
                    .profile = kLoader,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "failed:data line 2 sent 3/1"},
                    .fail_send = 4},
        OutcomeCase{.name = "LineEndNotTaken",
                    .profile = kLoader,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "failed:cr line 2 sent 6/1"},
                    .fail_send = 7},
        OutcomeCase{.name = "SecondLineNotTaken",
                    .profile = kLoader,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "failed:type line 3 sent 7/1"},
                    .fail_send = 8},
        OutcomeCase{.name = "WatchCountsEveryLine",
                    .profile = kWatch,
                    .chunks = {"Now\r"},
                    .outcomes = {"requested/0", "failed:type line 2 sent 10/1"},
                    .fail_send = 11},
        OutcomeCase{
            .name = "FailedThenWholeOnTheNextBoot",
            .profile = kLoader,
            .chunks = {"Now\r", "OKAY\r", "Now\r"},
            .outcomes = {"requested/0", "failed:type line 2 sent 1/1", "requested/1", "complete/2"},
            .fail_send = 2},
        OutcomeCase{"FourthStarted",
                    kLoader,
                    {"Erase started\r", "Erase started\r", "Erase started\r", "Erase started\r"},
                    {"erase-refused/1"}},
        OutcomeCase{"ProgramCompleteWhileArmed",
                    kWatch,
                    {"Program flash complete\r"},
                    {"programming-complete/0"}},
        OutcomeCase{"ProgramCompleteAfterTheImage",
                    kLoader,
                    {"Now\r", "Program flash complete\r"},
                    {"requested/0", "complete/1", "programming-complete/1"}},
        OutcomeCase{"WatchProgramCompleteAfterTheImage",
                    kWatch,
                    {"Flash rom\r", "Program flash complete\r"},
                    {"requested/0", "complete/1", "programming-complete/1"}},
        OutcomeCase{.name = "ProgramCompleteNeverArmed",
                    .profile = kLoader,
                    .chunks = {"Program complete\r", "Now\r"},
                    .outcomes = {"programming-complete/0"},
                    .armed = false},
        OutcomeCase{"ProgramWithoutCompleteTellsNothing", kLoader, {"Program flash\r"}, {}},
        OutcomeCase{"OtherPromptsTellNothing",
                    kLoader,
                    {"vmfltot\r", "Erase started\r", "OKAY\r", "address error\r"},
                    {}}),
    testsupport::CaseName());

// Losing the port shows no box, hence the 0, and needs neither an image nor a received line.
TEST(PortLostOutcomeTest, TellsTheObserver) {
  ControlRig rig(*kLoader);
  rig.Start();
  rig.control.PortLost();
  EXPECT_EQ(rig.observer.outcomes, (std::vector<std::string>{"port-lost/0"}));
}

// The name is an owning string, unlike the one in OutcomeCase, because some names are put together
// at run time.
struct WireSizeCase {
  std::string name;
  const VariantProfile* profile;
  std::string image;
};

class ImageWireBytesTest : public ::testing::TestWithParam<WireSizeCase> {};

// The size a front end tells before any port opens is what the transfer
// then sends, and what the wire form says it must.
TEST_P(ImageWireBytesTest, IsWhatTheTransferSends) {
  const WireSizeCase& c = GetParam();
  ScratchDirectory scratch;
  ControlRig rig(*c.profile);
  scratch.Write(rig.link.ImageFileName, c.image);
  control::ImageFile image;
  ASSERT_EQ(image.Load(rig.link.ImageFileName), control::FileError::kNone);
  // A refused image would send nothing, leaving no transfer to compare the size with, so the test
  // stops here.
  ASSERT_EQ(control::CheckImage(image, c.profile->Pacing), std::nullopt);

  const std::uint64_t size = control::ImageWireBytes(image, c.profile->Pacing);
  const testsupport::ImageWalk walk = c.profile->Pacing == control::TransferPacing::kByLines
                                          ? testsupport::ImageWalk::kLinePaced
                                          : testsupport::ImageWalk::kEveryLine;
  // For kImage this is 7+7 = 14 bytes with the loader and 10+7+7 = 24 with the watch profile.
  EXPECT_EQ(size, testsupport::ImageWireForm(c.image, walk).size());
  rig.Start();
  rig.Receive("Now\r");
  // Holds only while neither Start nor the prompt puts bytes of its own on the wire.
  EXPECT_EQ(size, rig.port.wire.size());
}

std::vector<WireSizeCase> WireSizeCases() {
  std::vector<WireSizeCase> cases = {
      {"Loader", kLoader, kImage},
      {"Watch", kWatch, kImage},
      {"LoaderStopsAtTheEnd", kLoader, kImage + "S1030000FC\r\n"},
      {"LoaderEndOnTheFirstLine", kLoader, "S9030000FC\r\nS1030000FC\r\nS1030000FC\r\n"},
      {"BlankLines", kLoader, "S0\r\n\r\nS1030000FC\n\n\r\nS9030000FC\r\n"},
      {"WatchLfAndNoLastLineEnd", kWatch, "S1030000FC\nS9030000FC"},
  };
  for (const ToolchainImage& image : kToolchainImages) {
    for (const VariantProfile* profile : {kLoader, kWatch}) {
      // Without an end record it is imageloader's to refuse, not to send.
      if (profile == kLoader && image.name == "srec_cat_no_start") continue;
      // The suffix keeps the two cases of one image apart, as googletest needs unique names within
      // a suite.
      cases.push_back({std::string(image.name) + (profile == kLoader ? "_Loader" : "_Watch"),
                       profile, std::string(image.text)});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Images, ImageWireBytesTest, ::testing::ValuesIn(WireSizeCases()),
                         testsupport::CaseName());

}  // namespace
}  // namespace controltest
