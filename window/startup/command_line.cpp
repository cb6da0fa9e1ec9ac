#include "window/startup/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include "korvel_version.h"
#include "settings/port_setting.h"

namespace window {

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool TakesImage(const control::VariantProfile& profile) {
  return profile.Program == control::Program::kImageLoader;
}

// The options of both programs, in the order --help lists them, and the
// image argument of the program that lets the operator pick the image.
struct Options {
  explicit Options(const control::VariantProfile& profile) {
    // "-port DEVICE" works too, and "-platform" is plainly unknown.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The options are members, initialised before this body runs, because isSet() and value() need
    // them again after the parse.
    parser.addOption(port);
    parser.addOption(help);
    parser.addOption(version);
    if (TakesImage(profile)) {
      parser.addPositionalArgument(
          QStringLiteral("image"),
          QStringLiteral("The image to send instead of %1, as if picked with File Open.")
              .arg(Text(profile.ImageFile)),
          QStringLiteral("[image]"));
    }
  }

  QCommandLineOption port{
      {QStringLiteral("p"), QStringLiteral("port")},
      QStringLiteral("Serial device to open instead of the settings file's port or COM1 (%1).")
          .arg(settings::DefaultPortDevice()),
      QStringLiteral("DEVICE")};
  // Help and version are ordinary options here: parse() merely records them, and ParseCommandLine
  // turns them into outcomes.
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Show this help and exit.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Show the version and exit.")};
  QCommandLineParser parser;
};

CommandLine Outcome(CommandAction action) {
  return {.action = action, .port_device = {}, .image_path = {}, .error = {}};
}

CommandLine UsageError(const QString& error) {
  CommandLine line = Outcome(CommandAction::kUsageError);
  line.error = error;
  return line;
}

QString FilesText(const control::VariantProfile& profile) {
  const QString image = Text(profile.ImageFile);
  // A width of -10 pads the name on the right to ten columns: "abc.hex" gets three spaces. A
  // longer name is not cut, but pushes its description out of line.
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

// One line each, indented as the files in the current folder are.
QString SettingsFilesText() {
  QString files;
  for (const QString& file : settings::SettingsFiles())
    files += QStringLiteral("  %1\n").arg(QDir::toNativeSeparators(file));
  return files;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments, const control::VariantProfile& profile,
                             const PortSettingSource& port_setting) {
  Options options(profile);
  // The parser reports the first fault it meets; an unknown option wins
  // over --help, as the rest of the line cannot be trusted.
  if (!options.parser.parse(arguments)) return UsageError(options.parser.errorText());
  if (options.parser.isSet(options.help)) return Outcome(CommandAction::kShowHelp);
  if (options.parser.isSet(options.version)) return Outcome(CommandAction::kShowVersion);
  CommandLine line = Outcome(CommandAction::kRun);
  QStringList extra = options.parser.positionalArguments();
  if (TakesImage(profile) && !extra.isEmpty()) {
    const QString image = extra.takeFirst();
    if (image.isEmpty()) return UsageError(QStringLiteral("Empty image file name."));
    // As "File Open" gives it: the full path, however it was named.
    line.image_path = QDir::toNativeSeparators(QFileInfo(image).absoluteFilePath());
  }
  if (!extra.isEmpty())
    return UsageError(QStringLiteral("Unexpected argument '%1'.").arg(extra[0]));
  if (options.parser.isSet(options.port)) {
    line.port_device = options.parser.value(options.port);
    if (line.port_device.isEmpty())
      return UsageError(QStringLiteral("Empty device after '--port'."));
  } else {
    line.port_device = port_setting ? port_setting() : settings::DefaultPortDevice();
  }
  return line;
}

QString HelpText(const ProgramIdentity& program) {
  Options options(program.profile);
  options.parser.setApplicationDescription(Text(program.summary));
  // Without an application object the parser knows no program name: its
  // usage line gives way to one with the program's own.
  const QString described = options.parser.helpText().section(QLatin1Char('\n'), 1);
  return QStringLiteral("Usage: %1 [options]%2\n")
             .arg(Text(program.name),
                  TakesImage(program.profile) ? QStringLiteral(" [image]") : QString()) +
         described + QStringLiteral("\nFiles in the current folder:\n") +
         FilesText(program.profile) +
         QStringLiteral(
             "\nSettings, read in this order when --port names none:\n%1where the line\n"
             "  port=/dev/ttyUSB0\n"
             "names the serial device to open. A file that cannot be used (no regular file,\n"
             "unreadable, not text, over %2 KiB) is named in the console and on stderr, and\n"
             "the next applies.\n")
             .arg(SettingsFilesText(), QString::number(settings::kMaxSettingsFileSize / 1024)) +
         QStringLiteral(
             "\nSerial port: 57600 baud, 8 data bits, no parity, 1 stop bit (8N1), no flow\n"
             "control, DTR and RTS on. Only one program can hold the port at a time.\n");
}

QString VersionText(const ProgramIdentity& program) {
  // The literals are joined at compile time, so KORVEL_VERSION must be a string literal, not a
  // variable.
  return Text(program.name) + QStringLiteral(" " KORVEL_VERSION "\n");
}

QString UsageHint(const ProgramIdentity& program) {
  return QStringLiteral("Try '%1 --help' for more information.\n").arg(Text(program.name));
}

}  // namespace window
