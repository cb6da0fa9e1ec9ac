/*
 * Checks how the command line is understood and what the help, version and hint texts say. Each
 * row hands arguments to window::ParseCommandLine and compares the action, port and error that
 * come back together, so a row also proves that the fields it leaves out stay empty. The text
 * tests build two program identities from the programs' profiles and look for phrases in what
 * HelpText, VersionText and UsageHint return.
 */
#include "window/command_line.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"

namespace windowtest {
namespace {

using window::CommandAction;

struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  CommandAction action;
  // Left out of a row, the port is expected to be empty, so HelpWithPort also checks that a port
  // given beside --help is not reported.
  QString port{};   // Run only
  QString error{};  // UsageError only

  // GoogleTest finds this through the argument's type and prints a failing row by its name;
  // without it the row would be dumped as raw bytes.
  friend void PrintTo(const ArgumentsCase& row, std::ostream* out) { *out << row.name; }
};

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, GivesTheActionAndThePort) {
  // The first argument is the program's own path, as in argv. Without it the first real argument
  // would stand in that place and not be parsed as one.
  QStringList arguments{QStringLiteral("/usr/bin/imageloader")};
  for (const char* argument : GetParam().arguments) arguments << QString::fromUtf8(argument);

  const window::CommandLine line = window::ParseCommandLine(arguments);

  EXPECT_EQ(line.Action, GetParam().action);
  EXPECT_EQ(line.PortDevice, GetParam().port);
  EXPECT_EQ(line.Error, GetParam().error);
}

// The device expected when no --port is given.
const QString kCom1 = QStringLiteral("/dev/ttyS0");

// One dash introduces a whole name just as two do: -port is --port, and -hv is the single unknown
// name 'hv' rather than -h with -v. --help before --bogus is still a usage error, --version before
// --help still shows the help, and of two ports the later one is taken. "--port" with nothing
// after it and "--port=" are different errors, since the second has a value, though an empty one.
INSTANTIATE_TEST_SUITE_P(
    Window, CommandLineTest,
    ::testing::Values(
        ArgumentsCase{.name = "NothingOpensCom1",
                      .arguments = {},
                      .action = CommandAction::Run,
                      .port = kCom1},
        ArgumentsCase{.name = "PortNamed",
                      .arguments = {"--port", "/dev/ttyUSB0"},
                      .action = CommandAction::Run,
                      .port = "/dev/ttyUSB0"},
        ArgumentsCase{.name = "PortWithEquals",
                      .arguments = {"--port=/dev/ttyACM0"},
                      .action = CommandAction::Run,
                      .port = "/dev/ttyACM0"},
        ArgumentsCase{.name = "ShortPort",
                      .arguments = {"-p", "/dev/pts/7"},
                      .action = CommandAction::Run,
                      .port = "/dev/pts/7"},
        ArgumentsCase{.name = "SingleDashPort",
                      .arguments = {"-port", "/dev/ttyUSB1"},
                      .action = CommandAction::Run,
                      .port = "/dev/ttyUSB1"},
        ArgumentsCase{.name = "LaterPortWins",
                      .arguments = {"--port", "/dev/a", "--port", "/dev/b"},
                      .action = CommandAction::Run,
                      .port = "/dev/b"},
        ArgumentsCase{.name = "Help", .arguments = {"--help"}, .action = CommandAction::ShowHelp},
        ArgumentsCase{.name = "ShortHelp", .arguments = {"-h"}, .action = CommandAction::ShowHelp},
        ArgumentsCase{.name = "HelpWithPort",
                      .arguments = {"--port", "/dev/ttyUSB0", "--help"},
                      .action = CommandAction::ShowHelp},
        ArgumentsCase{.name = "HelpBeforeVersion",
                      .arguments = {"--version", "--help"},
                      .action = CommandAction::ShowHelp},
        ArgumentsCase{
            .name = "Version", .arguments = {"--version"}, .action = CommandAction::ShowVersion},
        ArgumentsCase{
            .name = "ShortVersion", .arguments = {"-v"}, .action = CommandAction::ShowVersion},
        ArgumentsCase{.name = "UnknownOption",
                      .arguments = {"--bogus"},
                      .action = CommandAction::UsageError,
                      .error = "Unknown option 'bogus'."},
        ArgumentsCase{.name = "UnknownWinsOverHelp",
                      .arguments = {"--help", "--bogus"},
                      .action = CommandAction::UsageError,
                      .error = "Unknown option 'bogus'."},
        ArgumentsCase{.name = "QtOptionsAreNotOffered",
                      .arguments = {"-platform", "offscreen"},
                      .action = CommandAction::UsageError,
                      .error = "Unknown option 'platform'."},
        ArgumentsCase{.name = "CompactedShortOptionsAreNot",
                      .arguments = {"-hv"},
                      .action = CommandAction::UsageError,
                      .error = "Unknown option 'hv'."},
        ArgumentsCase{.name = "MissingPort",
                      .arguments = {"--port"},
                      .action = CommandAction::UsageError,
                      .error = "Missing value after '--port'."},
        ArgumentsCase{.name = "EmptyPort",
                      .arguments = {"--port="},
                      .action = CommandAction::UsageError,
                      .error = "Empty device after '--port'."},
        ArgumentsCase{.name = "NoArgumentsTaken",
                      .arguments = {"logo.hex"},
                      .action = CommandAction::UsageError,
                      .error = "Unexpected argument 'logo.hex'."}),
    testsupport::CaseName());

// The summaries are written for this test, while the profiles are the programs' own, so the file
// named in the help is looked up in the profile instead of being repeated here.
const window::ProgramIdentity kImageLoader{
    .Name = "imageloader", .Summary = "Sends a logo.", .Profile = imageloader::kProfile};
const window::ProgramIdentity kPortWatch{
    .Name = "portwatch", .Summary = "Watches the port.", .Profile = portwatch::kProfile};

TEST(CommandLineHelp, NamesTheProgramItsOptionsFilesAndPortSettings) {
  for (const window::ProgramIdentity* program : {&kImageLoader, &kPortWatch}) {
    const QString help = window::HelpText(*program);
    const QString name = QString::fromUtf8(program->Name.data());
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: ") + name + QStringLiteral(" [options]\n")));
    EXPECT_TRUE(help.contains(QString::fromUtf8(program->Summary.data())));
    for (const char* option : {"--port <DEVICE>", "--help", "--version", "/dev/ttyS0"})
      EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    for (const char* setting : {"57600 baud", "8N1", "no flow", "DTR and RTS on"})
      EXPECT_TRUE(help.contains(QLatin1String(setting))) << setting;
    EXPECT_TRUE(help.contains(QString::fromUtf8(program->Profile.ImageFile.data())));
  }
  // Only imageloader's help speaks of picking another file, and only portwatch's lists ghc. The
  // spaces in "  ghc " make it match a word of its own, not letters inside another one.
  EXPECT_TRUE(window::HelpText(kImageLoader).contains(QLatin1String("File Open picks another")));
  EXPECT_FALSE(window::HelpText(kImageLoader).contains(QLatin1String("ghc")));
  EXPECT_TRUE(window::HelpText(kPortWatch).contains(QLatin1String("  ghc ")));
}

TEST(CommandLineHelp, VersionIsTheProjectsAndHintPointsToHelp) {
  // KORVEL_VERSION is joined to its neighbours as adjacent string literals, so it must itself
  // expand to a string literal. Both texts end in a newline.
  EXPECT_EQ(window::VersionText(kPortWatch), QStringLiteral("portwatch " KORVEL_VERSION "\n"));
  EXPECT_EQ(window::UsageHint(kImageLoader),
            QStringLiteral("Try 'imageloader --help' for more information.\n"));
}

}  // namespace
}  // namespace windowtest
