/*
 * Runs the simulator from command line to exit status: it opens the line, then for each cycle
 * waits for a reset, plays one boot and saves its records. Every boot returns a CycleReport, whose
 * figures are added to a single RunTotals. A boot that does not complete ends the run, except one
 * awaiting a reset while cycles remain. The totals then give both the summary line and the exit
 * status. Progress and errors go to stderr, because stdout is meant to be read by a script.
 */
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_version.h"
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

RunResult ResultOf(CycleOutcome outcome) {
  switch (outcome) {
    case CycleOutcome::kCompleted:
      return RunResult::kOk;
    case CycleOutcome::kAwaitsReset:
      return RunResult::kNoReset;
    case CycleOutcome::kNoAnswer:
      return RunResult::kNoAnswer;
    case CycleOutcome::kHangup:
      return RunResult::kHangup;
    case CycleOutcome::kVanished:
      return RunResult::kVanished;
    case CycleOutcome::kFailed:
      return RunResult::kFailed;
  }
  // Reached only for a value outside the enum; it counts as a failure.
  return RunResult::kFailed;
}

// The two scenarios without line ends yield flood_bytes plus 2, for the closing CR LF; kFlood
// yields exactly flood_bytes, its line ends included. Other scenarios get an empty flood.
std::vector<std::uint8_t> BuildFlood(const Options& options) {
  if (options.scenario == Scenario::kFlood) {
    return MakeFlood(options.flood_bytes, true, options.flood_seed, options.flood_line);
  }
  if (options.scenario == Scenario::kFloodNoCr || options.scenario == Scenario::kFloodNoise) {
    // The run ends inside a line; close it so the boot's lines stand alone.
    std::vector<std::uint8_t> flood =
        options.scenario == Scenario::kFloodNoise
            ? MakeNoise(options.flood_bytes, options.flood_seed)
            : MakeFlood(options.flood_bytes, false, options.flood_seed);
    flood.push_back('\r');
    flood.push_back('\n');
    return flood;
  }
  return {};
}

bool WriteFile(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closed before the check, so that an error in flushing the last bytes is seen too. A file that
  // did not open also ends up false here.
  file.close();
  return static_cast<bool>(file);
}

// With no records the file is still created or emptied, so results of an earlier run do not
// linger.
bool WriteRecords(const std::string& path, const std::vector<Record>& records) {
  std::string text;
  for (const Record& record : records) text += ToSrecordLine(record);
  return WriteFile(path, text);
}

int Run(const Options& options) {
  std::string error;
  std::optional<SerialLine> line = options.device.empty()
                                       ? SerialLine::OpenPty(error)
                                       : SerialLine::OpenDevice(options.device, error);
  if (!line) {
    std::cerr << "loadersim: " << error << "\n";
    return kUsageError;
  }
  // std::endl flushes, so a script reading stdout through a pipe learns the path before the first
  // boot waits for it.
  if (line->IsPty()) std::cout << line->Path() << std::endl;

  // BootLoader keeps only a span of the flood, so this vector has to outlive the loop.
  const std::vector<std::uint8_t> flood = BuildFlood(options);
  if (!options.flood_log.empty() &&
      !WriteFile(options.flood_log,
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

  // One LineIo serves all cycles, so output still queued and the state of the pace carry over from
  // boot to boot.
  LineIo io(line->Fd(), options.line_rate ? LineRate::kSerialBytesPerSecond : 0);
  ResetWaiter waiter(options, *line, std::cerr);
  RunTotals totals;
  std::optional<Clock::time_point> started;
  for (int cycle = 1; cycle <= options.cycles; ++cycle) {
    if (!waiter.Wait()) {
      std::cerr << "loadersim: stdin ended before reset " << cycle << "\n";
      totals.stopped_by = RunResult::kNoReset;
      break;
    }
    // Set after the first reset, so the time spent waiting for it is not in the total seconds.
    if (!started) started = Clock::now();
    ++totals.cycles;
    std::cerr << "loadersim: boot " << cycle << " (" << ScenarioName(options.scenario) << ")\n";

    CycleReport report = BootLoader(*line, io, options, flood, std::cerr, cycle).Run();
    totals.records += report.records.size();
    for (const Record& record : report.records) totals.data_bytes += record.Data().size();
    totals.wire_bytes += report.wire_bytes;
    totals.bad_records += report.bad_records;
    totals.unexpected_bytes += report.unexpected_bytes;
    totals.retransfers += report.retransfers;
    totals.reactions_ms.insert(totals.reactions_ms.end(), report.reactions_ms.begin(),
                               report.reactions_ms.end());
    // The sum stays empty until a boot reports a time, which keeps "no image came" apart from 0
    // ms.
    if (report.transfer_ms)
      totals.transfer_ms = totals.transfer_ms.value_or(0.0) + *report.transfer_ms;
    if (report.stream_ms) totals.stream_ms = totals.stream_ms.value_or(0.0) + *report.stream_ms;
    if (report.flood_ms) totals.flood_ms = totals.flood_ms.value_or(0.0) + *report.flood_ms;

    if (wire_log.is_open()) {
      wire_log.write(reinterpret_cast<const char*>(report.wire.data()),
                     static_cast<std::streamsize>(report.wire.size()));
      wire_log.flush();
    }

    // Written before the outcome is looked at, so a boot that was cut off still leaves its records
    // behind.
    const std::string out = OutFileForCycle(options, cycle);
    if (!WriteRecords(out, report.records)) {
      std::cerr << "loadersim: cannot write " << out << "\n";
      totals.stopped_by = RunResult::kFailed;
      break;
    }
    // The loader waits for the next reset, if the run has one.
    if (report.outcome == CycleOutcome::kAwaitsReset && cycle < options.cycles) {
      std::cerr << "loadersim: boot " << cycle << ": " << report.failure << "\n";
      continue;
    }
    if (report.outcome != CycleOutcome::kCompleted) {
      std::cerr << "loadersim: boot " << cycle << ": " << report.failure << "\n";
      totals.stopped_by = ResultOf(report.outcome);
      break;
    }
  }
  if (started) {
    totals.seconds = std::chrono::duration<double>(Clock::now() - *started).count();
  }
  // Closed before the summary goes out, so whoever reads that line finds the run already off the
  // line.
  line->Close();
  std::cout << FormatSummary(totals) << std::endl;
  return ExitStatus(FinalResult(totals));
}

}  // namespace
}  // namespace loadersim

int main(int argc, char** argv) {
  // A write to a closed stdout must not kill us before the exit status.
  std::signal(SIGPIPE, SIG_IGN);
  // The views point into argv, which lasts as long as main does.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const loadersim::ParseResult parsed = loadersim::ParseOptions(args);
  if (parsed.help) {
    std::cout << loadersim::UsageText();
    return 0;
  }
  if (parsed.version) {
    std::cout << "loadersim " KORVEL_VERSION "\n";
    return 0;
  }
  // ParseOptions fills options only when every argument was good; otherwise error says why.
  if (!parsed.options) {
    std::cerr << "loadersim: " << parsed.error << " (try --help)\n";
    return 2;
  }
  return loadersim::Run(*parsed.options);
}
