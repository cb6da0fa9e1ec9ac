/*
 * Boils a run's totals down to one result and prints them as a single line of key=value fields.
 * FinalResult makes the choice, and FormatSummary calls it for the closing result field, so the
 * line cannot disagree with it.
 */
#include "tools/loadersim/run_summary.h"

#include <cstdio>

#include "tools/loadersim/reaction_stats.h"

namespace loadersim {

// The order is the priority: whatever stopped the run wins over bad records, and those win over
// unexpected bytes. A run that vanished with 2 bad records is therefore still "vanished".
RunResult FinalResult(const RunTotals& totals) {
  if (totals.stopped_by != RunResult::kOk) return totals.stopped_by;
  if (totals.bad_records > 0) return RunResult::kBadRecords;
  if (totals.unexpected_bytes > 0) return RunResult::kUnexpected;
  return RunResult::kOk;
}

std::string_view ResultName(RunResult result) {
  switch (result) {
    case RunResult::kOk:
      return "ok";
    case RunResult::kBadRecords:
      return "bad-records";
    case RunResult::kUnexpected:
      return "unexpected";
    case RunResult::kNoAnswer:
      return "no-answer";
    case RunResult::kHangup:
      return "hangup";
    case RunResult::kNoReset:
      return "no-reset";
    case RunResult::kVanished:
      return "vanished";
    case RunResult::kFailed:
      return "failed";
  }
  return "failed";
}

int ExitStatus(RunResult result) {
  switch (result) {
    case RunResult::kOk:
      return 0;
    case RunResult::kVanished:
      return 3;
    case RunResult::kFailed:
      return 2;
    // Bad records, unexpected bytes, no answer, hangup and no reset all share status 1; the result
    // name tells them apart.
    default:
      return 1;
  }
}

std::string FormatSummary(const RunTotals& totals) {
  const ReactionStats reactions = SummarizeReactions(totals.reactions_ms);
  char text[512];
  std::snprintf(text, sizeof text,
                "loadersim: cycles=%d records=%zu bytes=%zu wire_bytes=%zu bad=%zu "
                "unexpected=%zu retransfers=%zu reactions=%zu median_ms=%.3f max_ms=%.3f",
                totals.cycles, totals.records, totals.data_bytes, totals.wire_bytes,
                totals.bad_records, totals.unexpected_bytes, totals.retransfers, reactions.count,
                reactions.median_ms, reactions.max_ms);
  // Copied out now because the buffer is reused for each optional field below.
  std::string summary = text;
  // Only what the run measured, so that other runs' lines stay as they were.
  if (totals.transfer_ms) {
    std::snprintf(text, sizeof text, " transfer_ms=%.3f", *totals.transfer_ms);
    summary += text;
  }
  if (totals.stream_ms) {
    std::snprintf(text, sizeof text, " stream_ms=%.3f", *totals.stream_ms);
    summary += text;
  }
  if (totals.flood_ms) {
    std::snprintf(text, sizeof text, " flood_ms=%.3f", *totals.flood_ms);
    summary += text;
  }
  // The string copy supplies the terminating NUL that %s needs and a string_view does not promise;
  // the temporary lasts until snprintf returns. The returned line has no newline.
  std::snprintf(text, sizeof text, " seconds=%.3f result=%s", totals.seconds,
                std::string(ResultName(FinalResult(totals))).c_str());
  return summary + text;
}

}  // namespace loadersim
