/*
 * Checks what is reported at the end of a run: the statistics over reaction times, the one-line
 * summary, and the final result with its exit status. RunTotals is the input for the last two;
 * each test fills in the fields it cares about and leaves the rest at their defaults.
 * FormatSummary prints the counts, median, maximum and result as key=value pairs, while
 * FinalResult picks one result out of several possible complaints and ExitStatus maps it to a
 * number. The summary texts are compared character by character, so a change in key order, spacing
 * or decimals fails here.
 */
#include "tools/loadersim/run_summary.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/case_name.h"
#include "tools/loadersim/reaction_stats.h"

namespace loadersim {

// Found beside RunResult, where GoogleTest looks for it.
void PrintTo(RunResult result, std::ostream* out) {
  *out << ResultName(result);
}

}  // namespace loadersim

namespace loadersimtest {
namespace {

using loadersim::ExitStatus;
using loadersim::FinalResult;
using loadersim::FormatSummary;
using loadersim::ReactionStats;
using loadersim::RunResult;
using loadersim::RunTotals;
using loadersim::SummarizeReactions;
using testsupport::PrintTo;

// Reaction times in the order they were measured, with the statistics expected from them. The
// initializers name the fields, and C++ wants them in the order declared here.
struct StatsCase {
  const char* name;
  std::vector<double> reactions;
  double median;
  double max;
};

class Reactions : public ::testing::TestWithParam<StatsCase> {};

TEST_P(Reactions, MedianAndMax) {
  const ReactionStats stats = SummarizeReactions(GetParam().reactions);
  // The count comes from the input itself, so a new row needs no separate number for it.
  EXPECT_EQ(stats.count, GetParam().reactions.size());
  // Compares with a tolerance of a few units in the last place, since averaging two doubles may
  // round.
  EXPECT_DOUBLE_EQ(stats.median_ms, GetParam().median);
  EXPECT_DOUBLE_EQ(stats.max_ms, GetParam().max);
}

// The inputs are unsorted on purpose, because the median is defined on sorted values: 30, 10, 20
// gives 20. With an even count it is the mean of the two middle values, so 4, 1, 3, 2 gives (2 +
// 3) / 2 = 2.5. With no reactions both figures are 0 instead of a division by zero or a read from
// an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reactions,
    ::testing::Values(
        StatsCase{.name = "None", .reactions = {}, .median = 0.0, .max = 0.0},
        StatsCase{.name = "One", .reactions = {5.5}, .median = 5.5, .max = 5.5},
        StatsCase{.name = "OddCount", .reactions = {30.0, 10.0, 20.0}, .median = 20.0, .max = 30.0},
        StatsCase{
            .name = "EvenCount", .reactions = {4.0, 1.0, 3.0, 2.0}, .median = 2.5, .max = 4.0}),
    testsupport::CaseName());

TEST(RunSummary, OneLineWithEveryCount) {
  RunTotals totals;
  totals.cycles = 2;
  totals.records = 123;
  totals.data_bytes = 4567;
  totals.wire_bytes = 5000;
  totals.retransfers = 1;
  // Sorted, these are 10.0, 25.1, 30.0 and 49.8, so the median is (25.1 + 30.0) / 2 = 27.55,
  // printed as 27.550. The reactions=4 field is the length of this list.
  totals.reactions_ms = {25.1, 49.8, 10.0, 30.0};
  // Times are printed with three decimals, so 1.2344 is rounded to 1.234.
  totals.seconds = 1.2344;
  // The expected text has no line break at its end. It also has no transfer, stream or flood
  // times, because this test never sets them.
  EXPECT_EQ(FormatSummary(totals),
            "loadersim: cycles=2 records=123 bytes=4567 wire_bytes=5000 bad=0 unexpected=0 "
            "retransfers=1 reactions=4 median_ms=27.550 max_ms=49.800 seconds=1.234 result=ok");
}

TEST(RunSummary, TransferAndFloodTimesOnlyWhenMeasured) {
  RunTotals totals;
  totals.cycles = 1;
  // Setting these three fields makes their keys appear between max_ms and seconds. They are
  // rounded like the others: 1234.5678 becomes 1234.568.
  totals.transfer_ms = 1234.5678;
  totals.stream_ms = 1200.0;
  totals.flood_ms = 60000.25;
  EXPECT_EQ(FormatSummary(totals),
            "loadersim: cycles=1 records=0 bytes=0 wire_bytes=0 bad=0 unexpected=0 "
            "retransfers=0 reactions=0 median_ms=0.000 max_ms=0.000 transfer_ms=1234.568 "
            "stream_ms=1200.000 flood_ms=60000.250 seconds=0.000 result=ok");
}

// What stopped the run and the two error counts, with the single result and exit status they must
// lead to.
struct ResultCase {
  const char* name;
  RunResult stopped_by;
  std::size_t bad;
  std::size_t unexpected;
  RunResult result;
  int exit_status;
};

class Result : public ::testing::TestWithParam<ResultCase> {};

TEST_P(Result, FailureThatStoppedTheRunComesFirstThenBadThenUnexpected) {
  RunTotals totals;
  // The three inputs are set independently, so a row can hold several complaints at once and show
  // which one wins.
  totals.stopped_by = GetParam().stopped_by;
  totals.bad_records = GetParam().bad;
  totals.unexpected_bytes = GetParam().unexpected;
  EXPECT_EQ(FinalResult(totals), GetParam().result);
  // The status is taken from the final result and not from stopped_by: a run that ended with kOk
  // but saw bad records must still exit with 1.
  EXPECT_EQ(ExitStatus(FinalResult(totals)), GetParam().exit_status);
}

// The rows with more than one complaint fix the ranking. BadRecords has 2 bad records and 3
// unexpected bytes and reports the bad records; NoAnswer and Vanished have counts too, yet keep
// the reason that stopped the run. The exit status is 0 for kOk, 2 for kFailed, 3 for kVanished
// and 1 for the other results listed, so a calling script can tell these groups apart.
INSTANTIATE_TEST_SUITE_P(Cases, Result,
                         ::testing::Values(ResultCase{.name = "Ok",
                                                      .stopped_by = RunResult::kOk,
                                                      .bad = 0,
                                                      .unexpected = 0,
                                                      .result = RunResult::kOk,
                                                      .exit_status = 0},
                                           ResultCase{.name = "Unexpected",
                                                      .stopped_by = RunResult::kOk,
                                                      .bad = 0,
                                                      .unexpected = 3,
                                                      .result = RunResult::kUnexpected,
                                                      .exit_status = 1},
                                           ResultCase{.name = "BadRecords",
                                                      .stopped_by = RunResult::kOk,
                                                      .bad = 2,
                                                      .unexpected = 3,
                                                      .result = RunResult::kBadRecords,
                                                      .exit_status = 1},
                                           ResultCase{.name = "NoAnswer",
                                                      .stopped_by = RunResult::kNoAnswer,
                                                      .bad = 2,
                                                      .unexpected = 0,
                                                      .result = RunResult::kNoAnswer,
                                                      .exit_status = 1},
                                           ResultCase{.name = "Hangup",
                                                      .stopped_by = RunResult::kHangup,
                                                      .bad = 0,
                                                      .unexpected = 0,
                                                      .result = RunResult::kHangup,
                                                      .exit_status = 1},
                                           ResultCase{.name = "NoReset",
                                                      .stopped_by = RunResult::kNoReset,
                                                      .bad = 0,
                                                      .unexpected = 0,
                                                      .result = RunResult::kNoReset,
                                                      .exit_status = 1},
                                           ResultCase{.name = "Vanished",
                                                      .stopped_by = RunResult::kVanished,
                                                      .bad = 1,
                                                      .unexpected = 1,
                                                      .result = RunResult::kVanished,
                                                      .exit_status = 3},
                                           ResultCase{.name = "Failed",
                                                      .stopped_by = RunResult::kFailed,
                                                      .bad = 0,
                                                      .unexpected = 0,
                                                      .result = RunResult::kFailed,
                                                      .exit_status = 2}),
                         testsupport::CaseName());

}  // namespace
}  // namespace loadersimtest
