#include "window/startup/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace window {

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The options of both programs, in the order --help lists them.
struct Options {
  Options() {
    // "-port DEVICE" works too, and "-platform" is plainly unknown.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(port);
    parser.addOption(help);
    parser.addOption(version);
  }

  QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
                          QStringLiteral("Serial device to open instead of COM1 (default: %1).")
                              .arg(DefaultPortDevice()),
                          QStringLiteral("DEVICE")};
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Show this help and exit.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Show the version and exit.")};
  QCommandLineParser parser;
};

CommandLine Outcome(CommandAction action, const QString& port_device = {},
                    const QString& error = {}) {
  return {.action = action, .port_device = port_device, .error = error};
}

CommandLine UsageError(const QString& error) {
  return Outcome(CommandAction::kUsageError, {}, error);
}

QString FilesText(const control::VariantProfile& profile) {
  const QString image = Text(profile.ImageFile);
  QString files = QStringLiteral("  %1  the image sent to the device after Start").arg(image, -10);
  if (profile.Program == control::Program::kImageLoader)
    files += QStringLiteral("; File Open picks another");
  files += QLatin1Char('\n');
  if (!profile.CaptureFile.empty()) {
    files += QStringLiteral("  %1  the capture file: console lines from Open File to Close File\n")
                 .arg(Text(profile.CaptureFile), -10);
  }
  return files;
}

}  // namespace

QString DefaultPortDevice() {
#ifdef Q_OS_WIN
  return QStringLiteral("COM1");
#else
  return QStringLiteral("/dev/ttyS0");
#endif
}

CommandLine ParseCommandLine(const QStringList& arguments) {
  Options options;
  // The parser reports the first fault it meets; an unknown option wins
  // over --help, as the rest of the line cannot be trusted.
  if (!options.parser.parse(arguments)) return UsageError(options.parser.errorText());
  if (options.parser.isSet(options.help)) return Outcome(CommandAction::kShowHelp);
  if (options.parser.isSet(options.version)) return Outcome(CommandAction::kShowVersion);
  const QStringList extra = options.parser.positionalArguments();
  if (!extra.isEmpty())
    return UsageError(QStringLiteral("Unexpected argument '%1'.").arg(extra[0]));
  if (!options.parser.isSet(options.port)) return Outcome(CommandAction::kRun, DefaultPortDevice());
  const QString device = options.parser.value(options.port);
  if (device.isEmpty()) return UsageError(QStringLiteral("Empty device after '--port'."));
  return Outcome(CommandAction::kRun, device);
}

QString HelpText(const ProgramIdentity& program) {
  Options options;
  options.parser.setApplicationDescription(Text(program.summary));
  // Without an application object the parser knows no program name: its
  // usage line gives way to one with the program's own.
  const QString described = options.parser.helpText().section(QLatin1Char('\n'), 1);
  return QStringLiteral("Usage: %1 [options]\n").arg(Text(program.name)) + described +
         QStringLiteral("\nFiles in the current folder:\n") + FilesText(program.profile) +
         QStringLiteral(
             "\nSerial port: 57600 baud, 8 data bits, no parity, 1 stop bit (8N1), no flow\n"
             "control, DTR and RTS on. Only one program can hold the port at a time.\n");
}

QString VersionText(const ProgramIdentity& program) {
  return Text(program.name) + QStringLiteral(" " KORVEL_VERSION "\n");
}

QString UsageHint(const ProgramIdentity& program) {
  return QStringLiteral("Try '%1 --help' for more information.\n").arg(Text(program.name));
}

}  // namespace window
