#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loadersim {

enum class RunResult {
  kOk,
  kBadRecords,
  kUnexpected,
  kNoAnswer,
  kHangup,
  kNoReset,
  kVanished,
  kFailed
};

struct RunTotals {
  int cycles = 0;  // boots started
  std::size_t records = 0;
  std::size_t data_bytes = 0;  // data bytes of the records written
  std::size_t wire_bytes = 0;  // image bytes as received
  std::size_t bad_records = 0;
  std::size_t unexpected_bytes = 0;
  std::size_t retransfers = 0;
  std::vector<double> reactions_ms;
  std::optional<double> transfer_ms;  // summed over the cycles that took an image
  std::optional<double> stream_ms;    // the same from each image's first byte
  std::optional<double> flood_ms;     // summed over the cycles that sent a flood
  double seconds = 0.0;
  // A failure that ended the run; Ok lets the counts decide.
  RunResult stopped_by = RunResult::kOk;
};

RunResult FinalResult(const RunTotals& totals);
std::string_view ResultName(RunResult result);
int ExitStatus(RunResult result);

// One line, "loadersim: key=value ...", for scripts to pick apart.
std::string FormatSummary(const RunTotals& totals);

}  // namespace loadersim
