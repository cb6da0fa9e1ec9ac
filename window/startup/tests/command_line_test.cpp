#include "window/startup/command_line.h"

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
  QString port{};   // Run only
  QString error{};  // UsageError only

  friend void PrintTo(const ArgumentsCase& row, std::ostream* out) { *out << row.name; }
};

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, GivesTheActionAndThePort) {
  QStringList arguments{QStringLiteral("/usr/bin/imageloader")};
  for (const char* argument : GetParam().arguments) arguments << QString::fromUtf8(argument);

  const window::CommandLine line = window::ParseCommandLine(arguments);

  EXPECT_EQ(line.action, GetParam().action);
  EXPECT_EQ(line.port_device, GetParam().port);
  EXPECT_EQ(line.error, GetParam().error);
}

const QString kCom1 = QStringLiteral("/dev/ttyS0");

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
        ArgumentsCase{.name = "NoArgumentsTaken",
                      .arguments = {"logo.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Unexpected argument 'logo.hex'."}),
    testsupport::CaseName());

const window::ProgramIdentity kImageLoader{
    .name = "imageloader", .summary = "Sends a logo.", .profile = imageloader::kProfile};
const window::ProgramIdentity kPortWatch{
    .name = "portwatch", .summary = "Watches the port.", .profile = portwatch::kProfile};

TEST(CommandLineHelp, NamesTheProgramItsOptionsFilesAndPortSettings) {
  for (const window::ProgramIdentity* program : {&kImageLoader, &kPortWatch}) {
    const QString help = window::HelpText(*program);
    const QString name = QString::fromUtf8(program->name.data());
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: ") + name + QStringLiteral(" [options]\n")));
    EXPECT_TRUE(help.contains(QString::fromUtf8(program->summary.data())));
    for (const char* option : {"--port <DEVICE>", "--help", "--version", "/dev/ttyS0"})
      EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    for (const char* setting : {"57600 baud", "8N1", "no flow", "DTR and RTS on"})
      EXPECT_TRUE(help.contains(QLatin1String(setting))) << setting;
    EXPECT_TRUE(help.contains(QString::fromUtf8(program->profile.ImageFile.data())));
  }
  EXPECT_TRUE(window::HelpText(kImageLoader).contains(QLatin1String("File Open picks another")));
  EXPECT_FALSE(window::HelpText(kImageLoader).contains(QLatin1String("ghc")));
  EXPECT_TRUE(window::HelpText(kPortWatch).contains(QLatin1String("  ghc ")));
}

TEST(CommandLineHelp, VersionIsTheProjectsAndHintPointsToHelp) {
  EXPECT_EQ(window::VersionText(kPortWatch), QStringLiteral("portwatch " KORVEL_VERSION "\n"));
  EXPECT_EQ(window::UsageHint(kImageLoader),
            QStringLiteral("Try 'imageloader --help' for more information.\n"));
}

}  // namespace
}  // namespace windowtest
