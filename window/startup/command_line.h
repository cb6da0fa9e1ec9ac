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
  // Run, imageloader: the image named on the command line, as a full path;
  // empty for the default.
  QString image_path;
  // UsageError: what is wrong, in a few words.
  QString error;
};

inline constexpr int kExitUsageError = 2;
inline constexpr int kExitNoDisplay = 1;

// The first serial port, opened when neither the command line nor the
// settings file names another.
QString DefaultPortDevice();

// The settings files of both programs, INI text, the user's first:
// korvel/bench-tools.conf in each of the desktop's configuration folders
// (~/.config, then /etc/xdg, unless XDG_CONFIG_HOME and XDG_CONFIG_DIRS say
// otherwise).
QStringList SettingsFiles();
// The port the first of `files` to name one names (key "port"); empty when
// none does.
QString ConfiguredPortDevice(const QStringList& files);

// `arguments` as the program got them, its own name first; `configured_port`
// is what the settings file names, used unless --port names another. An
// image argument is taken where the profile lets the operator pick the
// image. Needs no application object and no display.
CommandLine ParseCommandLine(const QStringList& arguments, const control::VariantProfile& profile,
                             const QString& configured_port = {});

QString HelpText(const ProgramIdentity& program);
// "<name> <version>", the version the project is built as.
QString VersionText(const ProgramIdentity& program);
// The line after a usage error, pointing to --help.
QString UsageHint(const ProgramIdentity& program);

}  // namespace window
