#include "flash/command_line.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "korvel_version.h"
#include "settings/port_setting.h"

namespace flash {

namespace {

// Starts from a fresh CommandLine, so options parsed before the fault do not reach the caller.
CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandAction::kUsageError;
  line.error = std::move(error);
  return line;
}

// Seconds, as a whole or a decimal number: above zero and at most a day.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  double seconds = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  // The whole text must be consumed: with the fixed format "1e3" stops at the 'e' and is refused,
  // as is "5s". The parser also accepts "inf" and "nan", hence the test for a finite value.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) {
    return std::nullopt;
  }
  const double ms = std::round(seconds * 1000.0);
  // The range is checked after rounding and before the cast, since converting a double that does
  // not fit the integer type is undefined. "1.5" gives 1500, "86400" just fits, and "0.0004"
  // rounds to 0 and is refused.
  if (ms < 1.0 || ms > static_cast<double>(kLongestTimeout.count())) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

// The options that take a value, by every name they go by.
enum class Valued { kNone, kPort, kEraseCommand, kTimeout };

Valued ValuedOption(std::string_view name) {
  if (name == "-p" || name == "--port") return Valued::kPort;
  if (name == "--erase-command") return Valued::kEraseCommand;
  if (name == "--timeout") return Valued::kTimeout;
  return Valued::kNone;
}

}  // namespace

std::string ConfiguredPortDevice(std::FILE* problems) {
  const settings::PortSetting setting = settings::ReadPortSetting(settings::SettingsFiles());
  for (const QString& problem : setting.problems) {
    std::fprintf(problems, "korvel-flash: %s\n", problem.toLocal8Bit().constData());
  }
  std::fflush(problems);
  return QFile::encodeName(setting.device).toStdString();
}

CommandLine ParseCommandLine(std::span<const std::string_view> arguments,
                             const PortSettingSource& port_setting) {
  CommandLine line;
  Options& options = line.options;
  bool help = false;
  bool version = false;
  bool options_end = false;
  std::vector<std::string_view> positional;

  // Every fault is found before --help or --version is obeyed: the rest of a
  // line with a fault in it cannot be trusted.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (options_end || argument.size() < 2 || argument.front() != '-') {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    std::optional<std::string_view> inline_value;
    if (const auto equals = argument.find('=');
        argument.starts_with("--") && equals != std::string_view::npos) {
      inline_value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
    }
    const Valued valued = ValuedOption(argument);
    if (valued == Valued::kNone) {
      if (argument == "-h" || argument == "--help" || argument == "-v" || argument == "--version" ||
          argument == "--wait-complete" || argument == "--json") {
        if (inline_value) {
          return UsageError("Option '" + std::string(argument) + "' takes no value.");
        }
        if (argument == "-h" || argument == "--help") help = true;
        if (argument == "-v" || argument == "--version") version = true;
        if (argument == "--wait-complete") options.wait_complete = true;
        if (argument == "--json") options.json = true;
        continue;
      }
      return UsageError("Unknown option '" + std::string(argument) + "'.");
    }
    if (!inline_value) {
      if (i + 1 == arguments.size()) {
        return UsageError("Missing value after '" + std::string(argument) + "'.");
      }
      inline_value = arguments[++i];
    }
    const std::string_view value = *inline_value;
    switch (valued) {
      case Valued::kPort: {
        if (value.empty()) return UsageError("Empty device after '" + std::string(argument) + "'.");
        const std::string device(value);
        if (std::find(options.ports.begin(), options.ports.end(), device) != options.ports.end()) {
          return UsageError("Port '" + device + "' is given twice.");
        }
        options.ports.push_back(device);
        break;
      }
      case Valued::kEraseCommand:
        if (value != "X" && value != "E") {
          return UsageError("Erase command '" + std::string(value) + "' is neither X nor E.");
        }
        options.erase_command = value.front();
        break;
      case Valued::kTimeout: {
        const auto timeout = ParseSeconds(value);
        if (!timeout) {
          return UsageError("Time-out '" + std::string(value) +
                            "' is no number of seconds above 0 and at most 86400.");
        }
        options.timeout = *timeout;
        break;
      }
      case Valued::kNone:
        break;
    }
  }

  if (help) {
    line.action = CommandAction::kShowHelp;
    return line;
  }
  if (version) {
    line.action = CommandAction::kShowVersion;
    return line;
  }
  if (positional.empty()) return UsageError("No image file given.");
  if (positional.size() > 1) {
    return UsageError("Unexpected argument '" + std::string(positional[1]) + "'.");
  }
  if (positional.front().empty()) return UsageError("Empty image file name.");
  options.image = std::string(positional.front());
  if (options.ports.empty()) {
    options.ports.push_back(port_setting ? port_setting()
                                         : settings::DefaultPortDevice().toStdString());
  }
  return line;
}

std::string HelpText() {
  return "Usage: korvel-flash [options] IMAGE\n"
         "Sends the S-record IMAGE to Korvel devices through their boot loaders, one or\n"
         "several ports at once, as imageloader does after Start, with no window: reset\n"
         "each device once the ports are open.\n"
         "\n"
         "Options:\n"
         "  -p, --port DEVICE          A serial device to flash; repeat for several, which\n"
         "                             are flashed in parallel (default: the port of\n"
         "                             the tools' settings file, or " +
         settings::DefaultPortDevice().toStdString() +
         ").\n"
         "  --erase-command X|E        The erase command byte (default: X).\n"
         "  --timeout SECONDS          The longest wait for the device: for its boot, then\n"
         "                             for each next step of the dialogue (default: 120).\n"
         "  --wait-complete            After the image, wait for the loader's\n"
         "                             \"Program ... complete\".\n"
         "  --json                     One JSON object per line for every event.\n"
         "  -h, --help                 Show this help and exit.\n"
         "  -v, --version              Show the version and exit.\n"
         "\n"
         "Exit status: 0 flashed, 1 image refused or transfer error, 2 usage error,\n"
         "3 time-out, 4 a port could not be opened; with several ports the highest;\n"
         "130 or 143 after SIGINT or SIGTERM.\n"
         "\n"
         "Serial port: 57600 baud, 8 data bits, no parity, 1 stop bit (8N1), no flow\n"
         "control, DTR and RTS on. Only one program can hold a port at a time.\n";
}

std::string VersionText() {
  // The literals are joined at compile time, so KORVEL_VERSION must be a string literal.
  return "korvel-flash " KORVEL_VERSION "\n";
}

std::string UsageHint() {
  return "Try 'korvel-flash --help' for more information.\n";
}

}  // namespace flash
