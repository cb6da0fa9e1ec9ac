/*
 * Feeds the loader's lines to the real control dialogue, under the profiles of both programs, and
 * checks what it does by the events its rig logs. Prompts must cause their own reaction when whole
 * and none when cut in two; banner, notes and chatter must cause no action at all. Reactions sorts
 * the events it knows into short names, while Actions hands back nearly everything, which makes
 * the inert check the stricter one. A fresh rig for each line keeps one case from arming the next.
 */
#include "tools/loadersim/loader_lines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "control/variant_profile.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace loadersimtest {
namespace {

using loadersim::kAddressErrorPrompt;
using loadersim::kBanner;
using loadersim::kChatterPrefix;
using loadersim::kCompletePrompt;
using loadersim::kDownloadNowPrompt;
using loadersim::kDownloadRomPrompt;
using loadersim::kDownloadTimeoutNote;
using loadersim::kEnterPrompt;
using loadersim::kErasedPrompt;
using loadersim::kEraseFailedNote;
using loadersim::kErasePrompt;
using loadersim::kLineEnd;
using loadersim::LoaderLine;

using testsupport::ControlRig;
using testsupport::PrintTo;
using testsupport::ScratchDirectory;

const control::VariantProfile* const kBothPrograms[] = {&imageloader::kProfile,
                                                        &portwatch::kProfile};

// What the real tool does with one line while its dialogue is armed, by
// kind; purges, console lines and repaints are no reaction.
std::set<std::string> Reactions(const control::VariantProfile& profile, std::string_view text) {
  ScratchDirectory scratch;
  // The smallest image to send: an S0 header and an S9 end record without data. It is in place
  // before the dialogue starts, so a download prompt finds a file.
  scratch.Write(std::string(profile.ImageFile), "S00600004844521B\r\nS9030000FC\r\n");
  ControlRig rig(profile);
  rig.Start();
  rig.Receive(std::string(text) + std::string(kLineEnd));

  // A set drops order and repeats: it tells which reactions came, not how often.
  std::set<std::string> out;
  for (const std::string& event : rig.log.events) {
    if (event == "send: ") out.insert("space");
    // The erase command comes from the profile, as the two programs need not share it.
    if (event == std::string("send:") + profile.EraseCommand) out.insert("erase");
    if (event == "send:L") out.insert("download");
    if (event == "box:Transfer Compelete") out.insert("image");
    if (event == "status:Programming complete") out.insert("complete");
    // Boxes other than the transfer's closing one keep their full text, so an error box makes the
    // comparison fail and shows its message.
    if (event.starts_with("box:") && event != "box:Transfer Compelete") out.insert(event);
  }
  return out;
}

// Everything the real tool does with the line but show it.
std::vector<std::string> Actions(const control::VariantProfile& profile, std::string_view text) {
  ScratchDirectory scratch;
  ControlRig rig(profile);
  rig.Start();
  rig.Receive(std::string(text) + std::string(kLineEnd));
  std::vector<std::string> out;
  for (const std::string& event : rig.log.events) {
    if (event != "console:" + std::string(text) && event != "repaint") out.push_back(event);
  }
  return out;
}

struct PromptCase {
  const char* name;
  LoaderLine line;
  std::set<std::string> fires;
};

class Prompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompt, FiresOnlyItsOwnReactionAndOnlyWhenWhole) {
  const LoaderLine& line = GetParam().line;
  // Both halves must hold something, or one of the checks for silence below would run on an empty
  // line.
  ASSERT_GT(line.cut, 0u);
  ASSERT_LT(line.cut, line.text.size());
  for (const control::VariantProfile* profile : kBothPrograms) {
    SCOPED_TRACE(profile->Caption);
    EXPECT_EQ(Reactions(*profile, line.text), GetParam().fires) << line.text;
    // Each half goes in as a line of its own, line end included.
    EXPECT_TRUE(Reactions(*profile, line.text.substr(0, line.cut)).empty()) << line.text;
    EXPECT_TRUE(Reactions(*profile, line.text.substr(line.cut)).empty()) << line.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    LoaderLines, Prompt,
    ::testing::Values(
        PromptCase{.name = "Enter", .line = kEnterPrompt, .fires = {"space"}},
        PromptCase{.name = "Erase", .line = kErasePrompt, .fires = {"erase"}},
        PromptCase{.name = "AddressError", .line = kAddressErrorPrompt, .fires = {"erase"}},
        PromptCase{.name = "Erased", .line = kErasedPrompt, .fires = {"download"}},
        PromptCase{.name = "DownloadNow", .line = kDownloadNowPrompt, .fires = {"image"}},
        PromptCase{.name = "DownloadRom", .line = kDownloadRomPrompt, .fires = {"image"}},
        PromptCase{.name = "Complete", .line = kCompletePrompt, .fires = {"complete"}}),
    testsupport::CaseName());

TEST(LoaderLines, EverythingElseIsInert) {
  std::vector<std::string> texts(std::begin(kBanner), std::end(kBanner));
  texts.emplace_back(kEraseFailedNote);
  texts.emplace_back(kDownloadTimeoutNote);
  texts.push_back(std::string(kChatterPrefix) + "1048576");
  for (const control::VariantProfile* profile : kBothPrograms) {
    SCOPED_TRACE(profile->Caption);
    // Not even a purge, which the words "error", "Flash" and "Program" make.
    for (const std::string& text : texts) {
      EXPECT_EQ(Actions(*profile, text), std::vector<std::string>{}) << text;
    }
  }
}

}  // namespace
}  // namespace loadersimtest
