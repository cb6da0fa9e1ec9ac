#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

#include "control/variant_profile.h"

namespace window {

// What a program says of itself: its command (also the name of its icon, its
// desktop entry and its manual page), what it does, and its fixed profile.
struct ProgramIdentity {
  std::string_view name;
  std::string_view summary;
  const control::VariantProfile& profile;
};

enum class CommandAction { kRun, kShowHelp, kShowVersion, kUsageError };

struct CommandLine {
  CommandAction action = CommandAction::kRun;
  // Run: the serial device to open.
  QString port_device;
  // UsageError: what is wrong, in a few words.
  QString error;
};

inline constexpr int kExitUsageError = 2;
inline constexpr int kExitNoDisplay = 1;

// The first serial port, opened when the command line names no other.
QString DefaultPortDevice();

// `arguments` as the program got them, its own name first. Needs no
// application object and no display.
CommandLine ParseCommandLine(const QStringList& arguments);

QString HelpText(const ProgramIdentity& program);
// "<name> <version>", the version the project is built as.
QString VersionText(const ProgramIdentity& program);
// The line after a usage error, pointing to --help.
QString UsageHint(const ProgramIdentity& program);

}  // namespace window
