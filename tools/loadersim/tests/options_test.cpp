/*
 * Checks how an argument list becomes an Options value, and how the output file is named for each
 * cycle. Parse hands the arguments to ParseOptions; the result carries options, or an error text,
 * or a raised help or version flag. Accepted lines sit in one table, each paired with a predicate
 * over the parsed options. Refused lines sit in another, where it is enough that some reason was
 * given, and two exact error texts are pinned in a test of their own. The tests share no state, so
 * their order does not matter.
 */
#include "tools/loadersim/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace loadersimtest {
namespace {

using loadersim::DownloadPrompt;
using loadersim::Millis;
using loadersim::Options;
using loadersim::OutFileForCycle;
using loadersim::ParseOptions;
using loadersim::ParseResult;
using loadersim::ResetMode;
using loadersim::Scenario;
using loadersim::UsageText;
using testsupport::PrintTo;

// Taking a vector lets a test write its arguments as a braced list, with Parse({}) for a command
// line with nothing on it. The program name is not part of the list: a bare word such as "stray"
// is refused. The views do not own their text, so pass string literals, which last for the whole
// program, and not temporary strings.
ParseResult Parse(const std::vector<std::string_view>& args) {
  return ParseOptions(args);
}

TEST(Options, DefaultsWithoutArguments) {
  const ParseResult result = Parse({});
  // This has to be an ASSERT, because the next line dereferences options, which a failed parse
  // leaves unset. The streamed error puts the parser's own reason into the test output.
  ASSERT_TRUE(result.options) << result.error;
  // o points into result, so result must stay a named variable for as long as o is used.
  const Options& o = *result.options;
  EXPECT_TRUE(o.device.empty());
  EXPECT_EQ(o.scenario, Scenario::kNormal);
  EXPECT_FALSE(o.erase_byte);
  EXPECT_EQ(o.prompt, DownloadPrompt::kNow);
  // Zero is what leaving the option out gives; asking for it with --until-quiet 0 is refused in
  // the table further down.
  EXPECT_EQ(o.until_quiet, Millis(0));
  EXPECT_EQ(o.reset, ResetMode::kOnStdin);
  EXPECT_EQ(o.cycles, 1);
  // 4 shifted left by 20 bits is 4 * 1048576 = 4194304 bytes.
  EXPECT_EQ(o.flood_bytes, 4u << 20);
  EXPECT_EQ(o.stall, Millis(3000));
  EXPECT_EQ(o.answer_timeout, Millis(30000));
  EXPECT_EQ(o.flood_rate, 0u);
  EXPECT_EQ(o.flood_line, 0u);
  EXPECT_EQ(o.flood_slice, Millis(10));
  EXPECT_FALSE(o.erase_prompts);
  EXPECT_EQ(o.think_jitter, Millis(0));
  EXPECT_FALSE(o.line_rate);
}

// One accepted command line. The name becomes part of the test's name, so GoogleTest needs it to
// be unique within the suite and made of letters, digits and underscores.
struct GoodCase {
  std::string name;
  std::vector<std::string_view> args;
  // Each lambda has its own type; std::function lets them share one table. They capture nothing,
  // so copying a case is harmless.
  std::function<bool(const Options&)> holds;
};

class GoodLine : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodLine, Parses) {
  const ParseResult result = Parse(GetParam().args);
  ASSERT_TRUE(result.options) << result.error;
  // The predicate yields a bare true or false, so a failure does not tell which field was wrong;
  // the case name is the lead to follow.
  EXPECT_TRUE(GetParam().holds(*result.options));
}

// A repeated option overrides the earlier one: EveryScenarioName passes eight --scenario values
// and ends with stall. The seven before it still have to be known names, since one unknown name
// refuses the whole line, as "wobble" does below. A new scenario name can be added anywhere but
// last without touching the predicate.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodLine,
    ::testing::Values(
        GoodCase{"Device",
                 {"--device", "/dev/ttyS0"},
                 [](const Options& o) { return o.device == "/dev/ttyS0"; }},
        GoodCase{"EqualsForm",
                 {"--scenario=flood-nocr", "--flood-bytes=100"},
                 [](const Options& o) {
                   // In the equals form the name and value share one argument, so two arguments
                   // set two options here.
                   return o.scenario == Scenario::kFloodNoCr && o.flood_bytes == 100;
                 }},
        GoodCase{"EveryScenarioName",
                 {"--scenario", "erase-fails", "--scenario", "address-error", "--scenario",
                  "split-prompts", "--scenario", "chatter", "--scenario", "vanish", "--scenario",
                  "flood", "--scenario", "normal", "--scenario", "stall"},
                 [](const Options& o) { return o.scenario == Scenario::kStall; }},
        GoodCase{"EraseAndPrompt",
                 {"--erase", "E", "--prompt", "flash"},
                 [](const Options& o) {
                   return o.erase_byte == 'E' && o.prompt == DownloadPrompt::kFlash;
                 }},
        GoodCase{"ResetAfter",
                 {"--reset", "after:250", "--cycles", "3"},
                 [](const Options& o) {
                   // The single value after:250 fills two fields, the mode and the delay; both are
                   // checked so that neither can be lost.
                   return o.reset == ResetMode::kAfter && o.reset_after == Millis(250) &&
                          o.cycles == 3;
                 }},
        GoodCase{"ResetNow",
                 {"--reset", "now"},
                 [](const Options& o) { return o.reset == ResetMode::kNow; }},
        GoodCase{"Times",
                 {"--until-quiet", "400", "--stall-ms", "10", "--answer-timeout", "5", "--think-ms",
                  "0", "--split-ms", "1", "--settle-ms", "0"},
                 [](const Options& o) {
                   // Zero is accepted for --think-ms and --settle-ms, while --until-quiet and
                   // --answer-timeout refuse it, so the lower limit belongs to each option and not
                   // to times in general.
                   return o.until_quiet == Millis(400) && o.stall == Millis(10) &&
                          o.answer_timeout == Millis(5) && o.think == Millis(0) &&
                          o.split_pause == Millis(1) && o.settle == Millis(0);
                 }},
        GoodCase{"FloodExtras",
                 {"--flood-log", "f.log", "--flood-seed", "42", "--interrupt-after", "0"},
                 [](const Options& o) {
                   return o.flood_log == "f.log" && o.flood_seed == 42 && o.interrupt_after == 0;
                 }},
        GoodCase{"NoiseAndWireLog",
                 {"--scenario", "flood-noise", "--wire-log", "w.bin"},
                 [](const Options& o) {
                   return o.scenario == Scenario::kFloodNoise && o.wire_log == "w.bin";
                 }},
        GoodCase{"PacedFixedLines",
                 {"--flood-rate", "5760", "--flood-line", "80", "--flood-slice", "2"},
                 [](const Options& o) {
                   return o.flood_rate == 5760 && o.flood_line == 80 && o.flood_slice == Millis(2);
                 }},
        GoodCase{"LineRateIsAFlag",
                 {"--line-rate", "--until-quiet", "800"},
                 [](const Options& o) { return o.line_rate && o.until_quiet == Millis(800); }},
        GoodCase{"ManyErasePromptsWithJitter",
                 {"--erase-prompts", "200", "--think-jitter-ms", "50"},
                 [](const Options& o) {
                   return o.erase_prompts == 200 && o.think_jitter == Millis(50);
                 }},
        GoodCase{"BoxFloodFor",
                 {"--scenario", "box-flood", "--flood-ms", "1500"},
                 [](const Options& o) {
                   return o.scenario == Scenario::kBoxFlood && o.flood_time == Millis(1500);
                 }}),
    testsupport::CaseName());

// The parameter is the argument list itself, with no name or expected text beside it.
class BadLine : public ::testing::TestWithParam<std::vector<std::string_view>> {};

TEST_P(BadLine, IsRefusedWithAReason) {
  const ParseResult result = Parse(GetParam());
  // A refusal leaves options unset and help down, and gives a reason. Checking all three keeps a
  // bad line from passing for a request for help.
  EXPECT_FALSE(result.options);
  EXPECT_FALSE(result.help);
  EXPECT_FALSE(result.error.empty());
}

// Many rows sit just outside a limit or next to an accepted form. --flood-slice refuses 0 and 1001
// but takes 2 above, --flood-bytes refuses 1 but takes 100, and --cycles 2x shows that digits
// followed by other text are no number. --line-rate=1 fails because that option is a flag and
// takes no value.
INSTANTIATE_TEST_SUITE_P(Cases, BadLine,
                         ::testing::Values(std::vector<std::string_view>{"--scenario", "wobble"},
                                           std::vector<std::string_view>{"--scenario"},
                                           std::vector<std::string_view>{"--line-rate=1"},
                                           std::vector<std::string_view>{"--erase", "L"},
                                           std::vector<std::string_view>{"--erase", "x"},
                                           std::vector<std::string_view>{"--prompt", "Now"},
                                           std::vector<std::string_view>{"--reset", "later"},
                                           std::vector<std::string_view>{"--reset", "after:"},
                                           std::vector<std::string_view>{"--reset", "after:-5"},
                                           std::vector<std::string_view>{"--cycles", "0"},
                                           std::vector<std::string_view>{"--cycles", "2x"},
                                           std::vector<std::string_view>{"--until-quiet", "0"},
                                           std::vector<std::string_view>{"--answer-timeout", "0"},
                                           std::vector<std::string_view>{"--flood-bytes", "1"},
                                           std::vector<std::string_view>{"--stall-ms", "-1"},
                                           std::vector<std::string_view>{"--out", ""},
                                           std::vector<std::string_view>{"--erase-prompts", "0"},
                                           std::vector<std::string_view>{"--flood-rate", "fast"},
                                           std::vector<std::string_view>{"--flood-line", "-80"},
                                           std::vector<std::string_view>{"--flood-slice", "0"},
                                           std::vector<std::string_view>{"--flood-slice", "1001"},
                                           std::vector<std::string_view>{"--think-jitter-ms", "x"},
                                           std::vector<std::string_view>{"--verbose"},
                                           std::vector<std::string_view>{"stray"}),
                         testsupport::CaseName());

TEST(Options, UnknownOptionIsNamedAsSuch) {
  EXPECT_EQ(Parse({"--bogus"}).error, "unknown option --bogus");
  // A known option at the end of the line has no argument left to use as its value, which is
  // reported differently from an unknown name.
  EXPECT_EQ(Parse({"--cycles"}).error, "missing value for --cycles");
}

TEST(Options, HelpWins) {
  const ParseResult result = Parse({"--cycles", "2", "--help", "--bogus"});
  // --bogus alone would be an error, but coming after --help it must not take the help flag away.
  EXPECT_TRUE(result.help);
  EXPECT_NE(UsageText().find("--until-quiet"), std::string_view::npos);
  EXPECT_NE(UsageText().find("--line-rate"), std::string_view::npos);
}

TEST(Options, VersionEndsTheLineLikeHelp) {
  const ParseResult result = Parse({"--cycles", "2", "--version", "--bogus"});
  EXPECT_TRUE(result.version);
  // No options come back although --cycles 2 was valid, and no error either although --bogus
  // follows, so a caller has to look at version before treating missing options as a failure.
  EXPECT_FALSE(result.options);
  EXPECT_TRUE(result.error.empty());
}

TEST(Options, OutFilePerCycleOnlyWhenThereAreSeveral) {
  Options options;
  options.out = "img.srec";
  // With the default single cycle the name is used as given. Cycles are numbered from 1, so three
  // of them write img.srec.1 to img.srec.3.
  EXPECT_EQ(OutFileForCycle(options, 1), "img.srec");
  options.cycles = 3;
  EXPECT_EQ(OutFileForCycle(options, 1), "img.srec.1");
  EXPECT_EQ(OutFileForCycle(options, 3), "img.srec.3");
}

}  // namespace
}  // namespace loadersimtest
