#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace settings {

// The largest settings file read: a few lines are all it needs to hold.
inline constexpr std::uint64_t kMaxSettingsFileSize = 64 * 1024;

// The first serial port, opened when neither the command line nor a
// settings file names another: COM1, /dev/ttyS0 on Linux.
QString DefaultPortDevice();

// The settings files of the tools, INI text, in the order they are read, the
// user's first: korvel/bench-tools.conf in each of the desktop's
// configuration folders (~/.config, then /etc/xdg, unless XDG_CONFIG_HOME and
// XDG_CONFIG_DIRS say otherwise; AppData\Local, then ProgramData, on
// Windows). Only the folders' names are worked out: no file is touched.
QStringList SettingsFiles();

enum class FileOutcome {
  kMissing,   // nothing by that name: the next source applies, and nothing is said
  kNoPort,    // a usable file that names no port
  kPort,      // names `port`
  kUnusable,  // there, but cannot be used: `reason` says why
};

struct FileSetting {
  FileOutcome outcome = FileOutcome::kMissing;
  QString port;
  // Unusable: why, in a few words ("it is a FIFO, not a file").
  QString reason;
};

// One settings file, opened without blocking and read once, if it is a
// regular file of text no larger than kMaxSettingsFileSize. Its port is the
// value of the key "port" outside any section or in [General], the last one
// given; lines starting with ';' or '#' are comments, as is what follows a
// ';' outside double quotes, and the quotes themselves are left out. An
// empty value names no port.
FileSetting ReadSettingsFile(const QString& file);

// The port the tools open when --port names none.
struct PortSetting {
  // The port of the first of the files to name one; else DefaultPortDevice().
  QString device;
  // The file it came from; empty for the default.
  QString source;
  // For each file read that is there but cannot be used, one line naming it
  // and why, in the order read.
  QStringList problems;
};

// Reads `files` in their order until one names a port.
PortSetting ReadPortSetting(const QStringList& files);

}  // namespace settings
