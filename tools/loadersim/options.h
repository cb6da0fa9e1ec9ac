#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace loadersim {

enum class Scenario {
  kNormal,
  kEraseFails,
  kAddressError,
  kSplitPrompts,
  kChatter,
  kStall,
  kStallReset,
  kVanish,
  kFlood,
  kFloodNoCr,
  kFloodNoise,
  kBoxFlood,
};

enum class ResetMode { kOnStdin, kNow, kAfter };
enum class DownloadPrompt { kNow, kFlash };

using Millis = std::chrono::milliseconds;

struct Options {
  std::string device;  // empty: make a pseudo-terminal
  Scenario scenario = Scenario::kNormal;
  std::string out = "received.srec";
  std::optional<char> erase_byte;  // unset: 'X' or 'E', the first one seen is kept
  DownloadPrompt prompt = DownloadPrompt::kNow;
  Millis until_quiet{0};  // zero: the image ends with its first S7/S8/S9 record
  ResetMode reset = ResetMode::kOnStdin;
  Millis reset_after{0};
  int cycles = 1;
  std::size_t flood_bytes = 4u << 20;
  std::string flood_log;
  std::string wire_log;  // empty: none
  std::uint32_t flood_seed = 1;
  std::size_t flood_rate = 0;        // bytes per second; zero: as fast as the line takes
  std::size_t flood_line = 0;        // characters per flood line; zero: 0..99 at random
  Millis flood_slice{10};            // a paced flood writes once per slice
  Millis flood_time{60000};          // box-flood: how long each of its floods runs
  std::optional<int> erase_prompts;  // unset: 1, or 5 in erase-fails
  Millis stall{3000};
  std::size_t interrupt_after = 1024;
  Millis answer_timeout{30000};
  Millis think{20};
  Millis think_jitter{0};  // each think pause grows by up to this, at random
  Millis split_pause{120};
  Millis settle{200};
  bool line_rate = false;  // both directions at 57600 baud 8N1, as a real line
};

struct ParseResult {
  std::optional<Options> options;  // set when the command line was good
  bool help = false;
  bool version = false;
  std::string error;
};

// args excludes the program name.
ParseResult ParseOptions(std::span<const std::string_view> args);
std::string_view UsageText();

std::string_view ScenarioName(Scenario scenario);

// One cycle writes `out` itself; with several, cycle n writes `out.n`.
std::string OutFileForCycle(const Options& options, int cycle);

}  // namespace loadersim
