#include "tools/loadersim/loader_lines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/case_name.h"

namespace loadersim {
namespace {

bool has(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}

// How the tools react to a line they examine.
std::set<std::string> reactions(std::string_view line) {
  std::set<std::string> out;
  if (has(line, "vmfltot")) out.insert("space");
  if (has(line, "started")) out.insert("erase");
  if (has(line, "OKAY")) out.insert("download");
  if (has(line, "error") && has(line, "address")) out.insert("erase");
  if (has(line, "Now")) out.insert("image");
  if (has(line, "Flash") && has(line, "rom")) out.insert("image");
  if (has(line, "Program") && has(line, "complete")) out.insert("complete");
  return out;
}

struct PromptCase {
  const char* name;
  LoaderLine line;
  std::set<std::string> fires;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PromptCase& c, std::ostream* os) {
  *os << c.line.text;
}

class Prompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompt, FiresOnlyItsOwnReactionAndOnlyWhenWhole) {
  const LoaderLine& line = GetParam().line;
  EXPECT_EQ(reactions(line.text), GetParam().fires) << line.text;
  ASSERT_GT(line.cut, 0u);
  ASSERT_LT(line.cut, line.text.size());
  EXPECT_TRUE(reactions(line.text.substr(0, line.cut)).empty()) << line.text;
  EXPECT_TRUE(reactions(line.text.substr(line.cut)).empty()) << line.text;
}

INSTANTIATE_TEST_SUITE_P(LoaderLines, Prompt,
                         ::testing::Values(PromptCase{"Enter", kEnterPrompt, {"space"}},
                                           PromptCase{"Erase", kErasePrompt, {"erase"}},
                                           PromptCase{
                                               "AddressError", kAddressErrorPrompt, {"erase"}},
                                           PromptCase{"Erased", kErasedPrompt, {"download"}},
                                           PromptCase{"DownloadNow", kDownloadNowPrompt, {"image"}},
                                           PromptCase{"DownloadRom", kDownloadRomPrompt, {"image"}},
                                           PromptCase{"Complete", kCompletePrompt, {"complete"}}),
                         testsupport::CaseName());

TEST(LoaderLines, EverythingElseIsInert) {
  std::vector<std::string> texts(std::begin(kBanner), std::end(kBanner));
  texts.emplace_back(kEraseFailedNote);
  texts.emplace_back(kDownloadTimeoutNote);
  texts.push_back(std::string(kChatterPrefix) + "1048576");
  for (const std::string& text : texts) {
    EXPECT_TRUE(reactions(text).empty()) << text;
    // Not even the words that only purge.
    for (const char* word : {"error", "Flash", "Program"}) EXPECT_FALSE(has(text, word)) << text;
  }
}

}  // namespace
}  // namespace loadersim
