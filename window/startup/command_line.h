#pragma once

#include <QString>
#include <QStringList>
#include <functional>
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
  // Run, imageloader: the image named on the command line, as a full path;
  // empty for the default.
  QString image_path;
  // UsageError: what is wrong, in a few words.
  QString error;
};

inline constexpr int kExitUsageError = 2;
inline constexpr int kExitNoDisplay = 1;

// The serial device to open when --port names none, asked for only then:
// --help, --version and a faulty line read no settings.
using PortSettingSource = std::function<QString()>;

// `arguments` as the program got them, its own name first. `port_setting`
// gives the port unless --port names another; without one, the default
// port. An image argument is taken where the profile lets the operator pick
// the image. Needs no application object and no display.
CommandLine ParseCommandLine(const QStringList& arguments, const control::VariantProfile& profile,
                             const PortSettingSource& port_setting = {});

QString HelpText(const ProgramIdentity& program);
// "<name> <version>", the version the project is built as.
QString VersionText(const ProgramIdentity& program);
// The line after a usage error, pointing to --help.
QString UsageHint(const ProgramIdentity& program);

}  // namespace window
