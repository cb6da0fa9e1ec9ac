#include "tools/loadersim/run_summary.h"

#include <cstdio>

#include "tools/loadersim/reaction_stats.h"

namespace loadersim {

RunResult final_result(const RunTotals& totals) {
  if (totals.stopped_by != RunResult::Ok) return totals.stopped_by;
  if (totals.bad_records > 0) return RunResult::BadRecords;
  if (totals.unexpected_bytes > 0) return RunResult::Unexpected;
  return RunResult::Ok;
}

std::string_view result_name(RunResult result) {
  switch (result) {
    case RunResult::Ok:
      return "ok";
    case RunResult::BadRecords:
      return "bad-records";
    case RunResult::Unexpected:
      return "unexpected";
    case RunResult::NoAnswer:
      return "no-answer";
    case RunResult::Hangup:
      return "hangup";
    case RunResult::NoReset:
      return "no-reset";
    case RunResult::Vanished:
      return "vanished";
    case RunResult::Failed:
      return "failed";
  }
  return "failed";
}

int exit_status(RunResult result) {
  switch (result) {
    case RunResult::Ok:
      return 0;
    case RunResult::Vanished:
      return 3;
    case RunResult::Failed:
      return 2;
    default:
      return 1;
  }
}

std::string format_summary(const RunTotals& totals) {
  const ReactionStats reactions = summarize_reactions(totals.reactions_ms);
  char text[512];
  std::snprintf(text, sizeof text,
                "loadersim: cycles=%d records=%zu bytes=%zu wire_bytes=%zu bad=%zu "
                "unexpected=%zu retransfers=%zu reactions=%zu median_ms=%.3f max_ms=%.3f",
                totals.cycles, totals.records, totals.data_bytes, totals.wire_bytes,
                totals.bad_records, totals.unexpected_bytes, totals.retransfers, reactions.count,
                reactions.median_ms, reactions.max_ms);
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
  std::snprintf(text, sizeof text, " seconds=%.3f result=%s", totals.seconds,
                std::string(result_name(final_result(totals))).c_str());
  return summary + text;
}

}  // namespace loadersim
