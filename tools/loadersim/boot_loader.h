#pragma once

// One boot of the simulated loader: banner, prompts, answers, the image and
// the closing line, as the chosen scenario has them.

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/loadersim/line_io.h"
#include "tools/loadersim/loader_lines.h"
#include "tools/loadersim/options.h"
#include "tools/loadersim/record_decoder.h"
#include "tools/loadersim/serial_line.h"

namespace loadersim {

// kAwaitsReset: the boot was cut off and the loader wants a reset (stall-reset).
enum class CycleOutcome { kCompleted, kAwaitsReset, kNoAnswer, kHangup, kVanished, kFailed };

struct CycleReport {
  CycleOutcome outcome = CycleOutcome::kCompleted;
  std::string failure;          // what went wrong, when it did
  std::vector<Record> records;  // good records of the image kept
  std::size_t bad_records = 0;
  std::size_t unexpected_bytes = 0;
  std::size_t wire_bytes = 0;      // image bytes of the transfer kept
  std::vector<std::uint8_t> wire;  // those bytes, when --wire-log wants them
  std::size_t retransfers = 0;     // transfers cut off by a stall and asked for again
  std::vector<double> reactions_ms;
  // Download prompt's CR sent to the last image byte read, of the transfer kept.
  std::optional<double> transfer_ms;
  // The same from the first image byte read: the sending alone.
  std::optional<double> stream_ms;
  // First flood byte written to the last one taken by the line.
  std::optional<double> flood_ms;
};

class BootLoader {
 public:
  // `flood` is what flood scenarios print after the banner; `boot` counts
  // the boots of the run from 1.
  BootLoader(SerialLine& line, LineIo& io, const Options& options,
             std::span<const std::uint8_t> flood, std::ostream& log, int boot = 1);

  CycleReport Run();

 private:
  enum class ImageEnd { kComplete, kCutOff, kVanished, kFailed };

  struct Attempt {
    std::vector<Record> records;
    std::size_t bad_records = 0;
    std::size_t wire_bytes = 0;
    std::vector<std::uint8_t> wire;
    std::size_t empty_lines = 0;
    Clock::time_point last_read{};  // when the latest image bytes were read
  };

  bool Boot();
  bool ErasePhase();
  bool DownloadPhase();
  // Scenario box-flood, from the download prompt on.
  bool BoxFlood();
  // Writes `piece` again and again for `how_long`, as fast as the line takes it.
  bool FloodFor(Clock::duration how_long, std::span<const std::uint8_t> piece,
                std::string_view what);
  // Prints the line again every little while until the tool answers 0x20.
  bool AskUntilSpace(const LoaderLine& line);

  bool Prompt(const LoaderLine& line);
  bool Note(std::string_view text);
  bool SendLine(std::string_view text);
  bool SendBytes(std::span<const std::uint8_t> bytes);
  bool SendFlood();
  // The pause after an answer: --think-ms plus the jitter.
  bool Think();

  // Waits for one byte `accepts` takes; any other byte is unexpected.
  template <typename Accepts>
  bool AwaitAnswer(std::string_view prompt_text, Accepts accepts);
  bool AcceptsEraseByte(std::uint8_t byte);

  // Reads for `how_long`; whatever comes is unexpected.
  bool Pause(Clock::duration how_long, bool hangup_ends_it = false);

  ImageEnd ReceiveImage(std::vector<std::uint8_t> first, bool first_attempt, Attempt& attempt);
  // Sets image_end once the record that ends the image has come.
  void HandleEvents(std::vector<DecodeEvent>& events, Attempt& attempt,
                    std::optional<std::uint64_t>& image_end, bool& seen_end);

  Received Take(std::vector<std::uint8_t>& into, Clock::time_point deadline);
  void Unexpected(std::span<const std::uint8_t> bytes, std::string_view when);
  bool Fail(CycleOutcome outcome, std::string why);

  SerialLine& line_;
  LineIo& io_;
  const Options& options_;
  std::span<const std::uint8_t> flood_;
  std::ostream& log_;
  int boot_;

  CycleReport report_;
  Clock::time_point prompt_sent_{};
  std::optional<std::uint8_t> erase_byte_;
  std::uint8_t last_answer_ = 0;
  Clock::time_point answer_at_{};          // when the last answer was read
  std::vector<std::uint8_t> answer_rest_;  // what came in the same read after an answer
  std::size_t notes_left_ = 20;            // cap on per-byte complaints in the log
  std::mt19937 jitter_;
};

}  // namespace loadersim
