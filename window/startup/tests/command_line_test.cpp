/*
 * Checks how command-line arguments become an action, a port, an image path or an error, and what
 * the help, version and hint texts say. Two tables of cases drive the parser: one compares the
 * fields of the result, the other counts how often the parser asks for the port setting. The
 * parser gets that setting through a callback, so a test can hand it a file in a temporary folder
 * or a fixed answer, and the settings of the machine play no part. The remaining tests build their
 * expected texts from the same identities, profiles and file list that the program uses.
 */
#include "window/startup/command_line.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "korvel_version.h"
#include "portwatch/portwatch_profile.h"
#include "settings/port_setting.h"
#include "tests/support/case_name.h"
#include "tests/support/control_print.h"
#include "tests/support/qt_print.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;

using window::CommandAction;

// One command line and its outcome. The test compares the port, the error and the image in each
// row, so a field left at its default is a claim too: HelpWithPort passes /dev/ttyUSB0 but leaves
// `port` out, and so expects that no port is reported when help is shown.
struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  CommandAction action;
  QString port{};   // Run only
  QString error{};  // UsageError only
  // The settings file's text; none when null.
  const char* settings = nullptr;
  // Decides whether an image argument is accepted. Under the default profile boot.hex is an image;
  // under portwatch::kProfile os.hex.tmp is an unexpected argument.
  const control::VariantProfile* profile = &imageloader::kProfile;
  // Run only: the image argument, relative to the current folder.
  QString image{};
};

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, GivesTheActionThePortAndTheImage) {
  const ArgumentsCase& row = GetParam();
  // Stands for argv[0], so that the row's own arguments begin at index 1, as they do in a real
  // start.
  QStringList arguments{QStringLiteral("/usr/bin/program")};
  for (const char* argument : row.arguments) arguments << QString::fromUtf8(argument);
  // A new folder for each row, removed with its contents at the end of the test, so that no row
  // sees the settings of another.
  QTemporaryDir folder;
  const QString settings_file = folder.filePath(QStringLiteral("bench-tools.conf"));
  // Without settings the file is not created at all, so the row covers a missing file.
  // NothingOpensCom1 expects the same port from that as SettingsFileWithoutPort does from a file
  // that names none.
  if (row.settings != nullptr) {
    // Lives in this block only: its destructor closes the file and flushes what was written,
    // before the callback below reads it by its path.
    QFile file(settings_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(row.settings);
  }
  // The list given to ReadPortSetting holds the temporary file alone, which keeps the result
  // independent of any settings file on the machine.
  const window::CommandLine line = window::ParseCommandLine(
      arguments, *row.profile, [&] { return settings::ReadPortSetting({settings_file}).device; });

  // The rows rank the actions when several options meet: a usage error comes before help, and help
  // before the version. So `--help --bogus` is a usage error although help came first, and
  // `--version --help` shows help.
  EXPECT_EQ(line.action, row.action);
  EXPECT_EQ(line.port_device, row.port);
  // An unknown option is named without its dashes. One dash starts a whole name, not a group of
  // letters, which is why `-port` works and `-hv` is reported as 'hv'.
  EXPECT_EQ(line.error, row.error);
  // As the system writes paths (backslashes on Windows).
  EXPECT_EQ(line.image_path,
            row.image.isEmpty()
                ? QString()
                : QDir::toNativeSeparators(QDir::current().absoluteFilePath(row.image)));
}

#ifdef Q_OS_WIN
// The port expected when neither the command line nor the settings file names one; the help text
// has to mention it as well.
const QString kCom1 = QStringLiteral("COM1");
#else
const QString kCom1 = QStringLiteral("/dev/ttyS0");
#endif

// The rows rank the sources of the port: the last `--port`, then the settings file, then kCom1.
// With `--port /dev/ttyUSB1` and a file that says /dev/ttyUSB0, the first is opened. In the file a
// `port` counts at the top or under [General], but not under [window]. An empty value is treated
// differently by source: `port=` in the file falls back to kCom1, while `--port=` on the command
// line is a usage error.
INSTANTIATE_TEST_SUITE_P(
    Window, CommandLineTest,
    ::testing::Values(
        ArgumentsCase{.name = "NothingOpensCom1",
                      .arguments = {},
                      .action = CommandAction::kRun,
                      .port = kCom1},
        ArgumentsCase{.name = "PortNamed",
                      .arguments = {"--port", "/dev/ttyUSB0"},
                      .action = CommandAction::kRun,
                      .port = "/dev/ttyUSB0"},
        ArgumentsCase{.name = "PortWithEquals",
                      .arguments = {"--port=/dev/ttyACM0"},
                      .action = CommandAction::kRun,
                      .port = "/dev/ttyACM0"},
        ArgumentsCase{.name = "ShortPort",
                      .arguments = {"-p", "/dev/pts/7"},
                      .action = CommandAction::kRun,
                      .port = "/dev/pts/7"},
        ArgumentsCase{.name = "SingleDashPort",
                      .arguments = {"-port", "/dev/ttyUSB1"},
                      .action = CommandAction::kRun,
                      .port = "/dev/ttyUSB1"},
        ArgumentsCase{.name = "LaterPortWins",
                      .arguments = {"--port", "/dev/a", "--port", "/dev/b"},
                      .action = CommandAction::kRun,
                      .port = "/dev/b"},
        ArgumentsCase{.name = "Help", .arguments = {"--help"}, .action = CommandAction::kShowHelp},
        ArgumentsCase{.name = "ShortHelp", .arguments = {"-h"}, .action = CommandAction::kShowHelp},
        ArgumentsCase{.name = "HelpWithPort",
                      .arguments = {"--port", "/dev/ttyUSB0", "--help"},
                      .action = CommandAction::kShowHelp},
        ArgumentsCase{.name = "HelpBeforeVersion",
                      .arguments = {"--version", "--help"},
                      .action = CommandAction::kShowHelp},
        ArgumentsCase{
            .name = "Version", .arguments = {"--version"}, .action = CommandAction::kShowVersion},
        ArgumentsCase{
            .name = "ShortVersion", .arguments = {"-v"}, .action = CommandAction::kShowVersion},
        ArgumentsCase{.name = "UnknownOption",
                      .arguments = {"--bogus"},
                      .action = CommandAction::kUsageError,
                      .error = "Unknown option 'bogus'."},
        ArgumentsCase{.name = "UnknownWinsOverHelp",
                      .arguments = {"--help", "--bogus"},
                      .action = CommandAction::kUsageError,
                      .error = "Unknown option 'bogus'."},
        ArgumentsCase{.name = "QtOptionsAreNotOffered",
                      .arguments = {"-platform", "offscreen"},
                      .action = CommandAction::kUsageError,
                      .error = "Unknown option 'platform'."},
        ArgumentsCase{.name = "CompactedShortOptionsAreNot",
                      .arguments = {"-hv"},
                      .action = CommandAction::kUsageError,
                      .error = "Unknown option 'hv'."},
        ArgumentsCase{.name = "MissingPort",
                      .arguments = {"--port"},
                      .action = CommandAction::kUsageError,
                      .error = "Missing value after '--port'."},
        ArgumentsCase{.name = "EmptyPort",
                      .arguments = {"--port="},
                      .action = CommandAction::kUsageError,
                      .error = "Empty device after '--port'."},
        ArgumentsCase{.name = "SettingsFileNamesThePort",
                      .arguments = {},
                      .action = CommandAction::kRun,
                      .port = "/dev/ttyUSB0",
                      .settings = "port=/dev/ttyUSB0\n"},
        ArgumentsCase{.name = "SettingsFileGeneralSection",
                      .arguments = {},
                      .action = CommandAction::kRun,
                      .port = "/dev/ttyACM1",
                      .settings = "[General]\nport = /dev/ttyACM1\n"},
        ArgumentsCase{.name = "PortOptionOverSettingsFile",
                      .arguments = {"--port", "/dev/ttyUSB1"},
                      .action = CommandAction::kRun,
                      .port = "/dev/ttyUSB1",
                      .settings = "port=/dev/ttyUSB0\n"},
        ArgumentsCase{.name = "SettingsFileWithoutPort",
                      .arguments = {},
                      .action = CommandAction::kRun,
                      .port = kCom1,
                      .settings = "[window]\nport=/dev/ttyUSB0\n"},
        ArgumentsCase{.name = "SettingsFileEmptyPort",
                      .arguments = {},
                      .action = CommandAction::kRun,
                      .port = kCom1,
                      .settings = "port=\n"},
        ArgumentsCase{.name = "ImageArgument",
                      .arguments = {"boot.hex"},
                      .action = CommandAction::kRun,
                      .port = kCom1,
                      .image = "boot.hex"},
        ArgumentsCase{.name = "ImageArgumentAndPort",
                      .arguments = {"/img/boot.hex", "--port", "/dev/pts/7"},
                      .action = CommandAction::kRun,
                      .port = "/dev/pts/7",
                      .image = "/img/boot.hex"},
        ArgumentsCase{.name = "ImageAfterDoubleDash",
                      .arguments = {"--", "--boot.hex"},
                      .action = CommandAction::kRun,
                      .port = kCom1,
                      .image = "--boot.hex"},
        ArgumentsCase{.name = "TwoImages",
                      .arguments = {"a.hex", "b.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Unexpected argument 'b.hex'."},
        ArgumentsCase{.name = "EmptyImage",
                      .arguments = {""},
                      .action = CommandAction::kUsageError,
                      .error = "Empty image file name."},
        ArgumentsCase{.name = "PortwatchTakesNoImage",
                      .arguments = {"os.hex.tmp"},
                      .action = CommandAction::kUsageError,
                      .error = "Unexpected argument 'os.hex.tmp'.",
                      .profile = &portwatch::kProfile}),
    testsupport::CaseName());

// The names and summaries are string literals, which the help test relies on: it passes `data()`
// alone to fromUtf8, which reads up to the terminating null.
const window::ProgramIdentity kImageLoader{
    .name = "imageloader", .summary = "Sends a logo.", .profile = imageloader::kProfile};
const window::ProgramIdentity kPortWatch{
    .name = "portwatch", .summary = "Watches the port.", .profile = portwatch::kProfile};

TEST(CommandLineHelp, NamesTheProgramItsOptionsFilesAndPortSettings) {
  for (const window::ProgramIdentity* program : {&kImageLoader, &kPortWatch}) {
    const QString help = window::HelpText(*program);
    const QString name = QString::fromUtf8(program->name.data());
    // Puts the program's name into each failure message, since the same checks run once for each
    // program.
    SCOPED_TRACE(name.toStdString());
    // Only the start that both programs share is compared here; what follows `[options]` differs
    // and is checked after the loop.
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: ") + name + QStringLiteral(" [options]")));
    // In the system's own notation: backslashes on Windows.
    EXPECT_TRUE(help.contains(QDir::toNativeSeparators(QStringLiteral("korvel/bench-tools.conf"))));
    // The line end is part of the match, so an example with a longer device name would not pass.
    EXPECT_TRUE(help.contains(QStringLiteral("  port=/dev/ttyUSB0\n")));
    EXPECT_TRUE(help.contains(QString::fromUtf8(program->summary.data())));
    for (const char* option : {"--port <DEVICE>", "--help", "--version"})
      EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.contains(kCom1));
    for (const char* setting : {"57600 baud", "8N1", "no flow", "DTR and RTS on"})
      EXPECT_TRUE(help.contains(QLatin1String(setting))) << setting;
    EXPECT_TRUE(help.contains(QString::fromUtf8(program->profile.ImageFile.data())));
  }
  EXPECT_TRUE(window::HelpText(kImageLoader).contains(QLatin1String("File Open picks another")));
  EXPECT_TRUE(window::HelpText(kImageLoader)
                  .startsWith(QLatin1String("Usage: imageloader [options] [image]\n")));
  EXPECT_TRUE(window::HelpText(kImageLoader).contains(QLatin1String("as if picked with")));
  // The line end straight after `[options]` shows that no `[image]` is offered, in step with the
  // PortwatchTakesNoImage row, where such an argument is refused.
  EXPECT_TRUE(
      window::HelpText(kPortWatch).startsWith(QLatin1String("Usage: portwatch [options]\n")));
  // Absence is checked for the bare letters anywhere in the text, presence for an indented entry
  // with two spaces before it and one after.
  EXPECT_FALSE(window::HelpText(kImageLoader).contains(QLatin1String("ghc")));
  EXPECT_TRUE(window::HelpText(kPortWatch).contains(QLatin1String("  ghc ")));
}

// A command line and whether parsing it may ask for the port setting. `asked` is true just where a
// port is to be opened and no `--port` names it.
struct SettingsAskedCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  bool asked;
};

class SettingsAskedTest : public ::testing::TestWithParam<SettingsAskedCase> {};

// A settings file may be anything, a FIFO that would hang a careless reader
// too: what needs no port never reads one.
TEST_P(SettingsAskedTest, ReadsTheSettingsOnlyForThePortItOpens) {
  QStringList arguments{QStringLiteral("/usr/bin/imageloader")};
  for (const char* argument : GetParam().arguments) arguments << QString::fromUtf8(argument);
  // A count and not a flag, so that asking twice fails as well as asking when no port is needed.
  int asked = 0;
  const window::CommandLine line =
      window::ParseCommandLine(arguments, imageloader::kProfile, [&asked] {
        ++asked;
        // A device that no row passes as an argument, so finding it in the result proves that it
        // came from this callback.
        return QStringLiteral("/dev/ttyUSB2");
      });
  EXPECT_EQ(asked, GetParam().asked ? 1 : 0);
  // The port is compared only when the callback has supplied it; the other rows are about the
  // count alone.
  if (GetParam().asked) {
    EXPECT_EQ(line.port_device, "/dev/ttyUSB2");
  }
}

// TwoImages shows that the arguments are checked to the end before the setting is asked for:
// `a.hex` alone would open a port, but `b.hex` turns the line into an error, and the callback must
// not have run by then.
INSTANTIATE_TEST_SUITE_P(
    Window, SettingsAskedTest,
    ::testing::Values(SettingsAskedCase{"NoOption", {}, true},
                      SettingsAskedCase{"ImageAlone", {"boot.hex"}, true},
                      SettingsAskedCase{"PortGiven", {"--port", "/dev/a"}, false},
                      SettingsAskedCase{"Help", {"--help"}, false},
                      SettingsAskedCase{"Version", {"--version"}, false},
                      SettingsAskedCase{"UsageError", {"--bogus"}, false},
                      SettingsAskedCase{"TwoImages", {"a.hex", "b.hex"}, false}),
    testsupport::CaseName());

// Heading and files are searched for as one joined string, so a missing file, a changed order or a
// line in between fails the test. Text after the last file is not checked.
TEST(CommandLineHelp, NamesEverySettingsFileInItsOrder) {
  const QString help = window::HelpText(kImageLoader);
  QString files;
  for (const QString& file : settings::SettingsFiles())
    files += QStringLiteral("  ") + QDir::toNativeSeparators(file) + QLatin1Char('\n');
  EXPECT_TRUE(help.contains(QStringLiteral(" when --port names none:\n") + files))
      << help.toStdString();
}

// KORVEL_VERSION has to be a string literal: it is joined to its neighbours when the test is
// compiled, giving one line with the name, a space and the version.
TEST(CommandLineHelp, VersionIsTheProjectsAndHintPointsToHelp) {
  EXPECT_EQ(window::VersionText(kPortWatch), QStringLiteral("portwatch " KORVEL_VERSION "\n"));
  EXPECT_EQ(window::UsageHint(kImageLoader),
            QStringLiteral("Try 'imageloader --help' for more information.\n"));
}

}  // namespace
}  // namespace windowtest
