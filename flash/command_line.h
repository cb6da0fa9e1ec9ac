#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flash {

inline constexpr int kExitFlashed = 0;
inline constexpr int kExitRefused = 1;  // a refused image or a transfer error
inline constexpr int kExitUsageError = 2;
inline constexpr int kExitTimedOut = 3;
inline constexpr int kExitNoPort = 4;  // a port could not be opened

inline constexpr std::chrono::milliseconds kDefaultTimeout{120000};
// A day: long enough for any bench, short enough that the deadline's
// arithmetic stays far from overflow.
inline constexpr std::chrono::milliseconds kLongestTimeout{86400000};

struct Options {
  // In the order given; COM1 when none is.
  std::vector<std::string> ports;
  char erase_command = 'X';
  std::chrono::milliseconds timeout = kDefaultTimeout;
  bool wait_complete = false;
  bool json = false;
  std::string image;
};

enum class CommandAction { kRun, kShowHelp, kShowVersion, kUsageError };

struct CommandLine {
  CommandAction action = CommandAction::kRun;
  Options options;
  // UsageError: what is wrong, in a few words.
  std::string error;
};

// The port to open when no --port names one, asked for only then: --help,
// --version and a faulty line read no settings.
using PortSettingSource = std::function<std::string()>;

// The port the tools' settings files name, as imageloader and portwatch read
// them, or else COM1. Each file that is there but cannot be used is told on
// `problems`, one line each.
std::string ConfiguredPortDevice(std::FILE* problems);

// `arguments` without the program's name; `port_setting` gives the port when
// no --port is given (without one, COM1).
CommandLine ParseCommandLine(std::span<const std::string_view> arguments,
                             const PortSettingSource& port_setting = {});

std::string HelpText();
std::string VersionText();
std::string UsageHint();

}  // namespace flash
