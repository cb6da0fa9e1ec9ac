#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/loadersim/boot_loader.h"
#include "tools/loadersim/flood_text.h"
#include "tools/loadersim/line_io.h"
#include "tools/loadersim/options.h"
#include "tools/loadersim/record_text.h"
#include "tools/loadersim/reset_waiter.h"
#include "tools/loadersim/run_summary.h"
#include "tools/loadersim/serial_line.h"

namespace loadersim {
namespace {

constexpr int kUsageError = 2;

RunResult result_of(CycleOutcome outcome) {
  switch (outcome) {
    case CycleOutcome::Completed:
      return RunResult::Ok;
    case CycleOutcome::NoAnswer:
      return RunResult::NoAnswer;
    case CycleOutcome::Hangup:
      return RunResult::Hangup;
    case CycleOutcome::Vanished:
      return RunResult::Vanished;
    case CycleOutcome::Failed:
      return RunResult::Failed;
  }
  return RunResult::Failed;
}

std::vector<std::uint8_t> build_flood(const Options& options) {
  if (options.scenario == Scenario::Flood) {
    return make_flood(options.flood_bytes, true, options.flood_seed, options.flood_line);
  }
  if (options.scenario == Scenario::FloodNoCr || options.scenario == Scenario::FloodNoise) {
    // The run ends inside a line; close it so the boot's lines stand alone.
    std::vector<std::uint8_t> flood =
        options.scenario == Scenario::FloodNoise
            ? make_noise(options.flood_bytes, options.flood_seed)
            : make_flood(options.flood_bytes, false, options.flood_seed);
    flood.push_back('\r');
    flood.push_back('\n');
    return flood;
  }
  return {};
}

bool write_file(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  file.close();
  return static_cast<bool>(file);
}

bool write_records(const std::string& path, const std::vector<Record>& records) {
  std::string text;
  for (const Record& record : records) text += to_srecord_line(record);
  return write_file(path, text);
}

int run(const Options& options) {
  std::string error;
  std::optional<SerialLine> line = options.device.empty()
                                       ? SerialLine::open_pty(error)
                                       : SerialLine::open_device(options.device, error);
  if (!line) {
    std::cerr << "loadersim: " << error << "\n";
    return kUsageError;
  }
  if (line->is_pty()) std::cout << line->path() << std::endl;

  const std::vector<std::uint8_t> flood = build_flood(options);
  if (!options.flood_log.empty() &&
      !write_file(options.flood_log,
                  std::string_view(reinterpret_cast<const char*>(flood.data()), flood.size()))) {
    std::cerr << "loadersim: cannot write " << options.flood_log << "\n";
    return kUsageError;
  }

  std::ofstream wire_log;
  if (!options.wire_log.empty()) {
    wire_log.open(options.wire_log, std::ios::binary | std::ios::trunc);
    if (!wire_log) {
      std::cerr << "loadersim: cannot write " << options.wire_log << "\n";
      return kUsageError;
    }
  }

  LineIo io(line->fd(), options.line_rate ? LineRate::kSerialBytesPerSecond : 0);
  ResetWaiter waiter(options, *line, std::cerr);
  RunTotals totals;
  std::optional<Clock::time_point> started;
  for (int cycle = 1; cycle <= options.cycles; ++cycle) {
    if (!waiter.wait()) {
      std::cerr << "loadersim: stdin ended before reset " << cycle << "\n";
      totals.stopped_by = RunResult::NoReset;
      break;
    }
    if (!started) started = Clock::now();
    ++totals.cycles;
    std::cerr << "loadersim: boot " << cycle << " (" << scenario_name(options.scenario) << ")\n";

    CycleReport report = BootLoader(*line, io, options, flood, std::cerr).run();
    totals.records += report.records.size();
    for (const Record& record : report.records) totals.data_bytes += record.data().size();
    totals.wire_bytes += report.wire_bytes;
    totals.bad_records += report.bad_records;
    totals.unexpected_bytes += report.unexpected_bytes;
    totals.retransfers += report.retransfers;
    totals.reactions_ms.insert(totals.reactions_ms.end(), report.reactions_ms.begin(),
                               report.reactions_ms.end());
    if (report.transfer_ms)
      totals.transfer_ms = totals.transfer_ms.value_or(0.0) + *report.transfer_ms;
    if (report.stream_ms) totals.stream_ms = totals.stream_ms.value_or(0.0) + *report.stream_ms;
    if (report.flood_ms) totals.flood_ms = totals.flood_ms.value_or(0.0) + *report.flood_ms;

    if (wire_log.is_open()) {
      wire_log.write(reinterpret_cast<const char*>(report.wire.data()),
                     static_cast<std::streamsize>(report.wire.size()));
      wire_log.flush();
    }

    const std::string out = out_file_for_cycle(options, cycle);
    if (!write_records(out, report.records)) {
      std::cerr << "loadersim: cannot write " << out << "\n";
      totals.stopped_by = RunResult::Failed;
      break;
    }
    if (report.outcome != CycleOutcome::Completed) {
      std::cerr << "loadersim: boot " << cycle << ": " << report.failure << "\n";
      totals.stopped_by = result_of(report.outcome);
      break;
    }
  }
  if (started) {
    totals.seconds = std::chrono::duration<double>(Clock::now() - *started).count();
  }
  line->close();
  std::cout << format_summary(totals) << std::endl;
  return exit_status(final_result(totals));
}

}  // namespace
}  // namespace loadersim

int main(int argc, char** argv) {
  // A write to a closed stdout must not kill us before the exit status.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const loadersim::ParseResult parsed = loadersim::parse_options(args);
  if (parsed.help) {
    std::cout << loadersim::usage_text();
    return 0;
  }
  if (!parsed.options) {
    std::cerr << "loadersim: " << parsed.error << " (try --help)\n";
    return 2;
  }
  return loadersim::run(*parsed.options);
}
