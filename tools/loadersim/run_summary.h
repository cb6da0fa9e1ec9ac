#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loadersim {

enum class RunResult { Ok, BadRecords, Unexpected, NoAnswer, Hangup, NoReset, Vanished, Failed };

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
  RunResult stopped_by = RunResult::Ok;
};

RunResult final_result(const RunTotals& totals);
std::string_view result_name(RunResult result);
int exit_status(RunResult result);

// One line, "loadersim: key=value ...", for scripts to pick apart.
std::string format_summary(const RunTotals& totals);

}  // namespace loadersim
