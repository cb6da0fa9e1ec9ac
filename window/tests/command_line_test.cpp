#include "window/command_line.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"

namespace windowtest {
namespace {

using window::CommandAction;

struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  CommandAction action;
  QString port;   // Run only
  QString error;  // UsageError only

  friend void PrintTo(const ArgumentsCase& row, std::ostream* out) { *out << row.name; }
};

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, GivesTheActionAndThePort) {
  QStringList arguments{QStringLiteral("/usr/bin/imageloader")};
  for (const char* argument : GetParam().arguments) arguments << QString::fromUtf8(argument);

  const window::CommandLine line = window::ParseCommandLine(arguments);

  EXPECT_EQ(line.Action, GetParam().action);
  EXPECT_EQ(line.PortDevice, GetParam().port);
  EXPECT_EQ(line.Error, GetParam().error);
}

const QString kCom1 = QStringLiteral("/dev/ttyS0");

INSTANTIATE_TEST_SUITE_P(
    Window, CommandLineTest,
    ::testing::Values(
        ArgumentsCase{"NothingOpensCom1", {}, CommandAction::Run, kCom1, {}},
        ArgumentsCase{
            "PortNamed", {"--port", "/dev/ttyUSB0"}, CommandAction::Run, "/dev/ttyUSB0", {}},
        ArgumentsCase{
            "PortWithEquals", {"--port=/dev/ttyACM0"}, CommandAction::Run, "/dev/ttyACM0", {}},
        ArgumentsCase{"ShortPort", {"-p", "/dev/pts/7"}, CommandAction::Run, "/dev/pts/7", {}},
        ArgumentsCase{
            "SingleDashPort", {"-port", "/dev/ttyUSB1"}, CommandAction::Run, "/dev/ttyUSB1", {}},
        ArgumentsCase{"LaterPortWins",
                      {"--port", "/dev/a", "--port", "/dev/b"},
                      CommandAction::Run,
                      "/dev/b",
                      {}},
        ArgumentsCase{"Help", {"--help"}, CommandAction::ShowHelp, {}, {}},
        ArgumentsCase{"ShortHelp", {"-h"}, CommandAction::ShowHelp, {}, {}},
        ArgumentsCase{
            "HelpWithPort", {"--port", "/dev/ttyUSB0", "--help"}, CommandAction::ShowHelp, {}, {}},
        ArgumentsCase{
            "HelpBeforeVersion", {"--version", "--help"}, CommandAction::ShowHelp, {}, {}},
        ArgumentsCase{"Version", {"--version"}, CommandAction::ShowVersion, {}, {}},
        ArgumentsCase{"ShortVersion", {"-v"}, CommandAction::ShowVersion, {}, {}},
        ArgumentsCase{
            "UnknownOption", {"--bogus"}, CommandAction::UsageError, {}, "Unknown option 'bogus'."},
        ArgumentsCase{"UnknownWinsOverHelp",
                      {"--help", "--bogus"},
                      CommandAction::UsageError,
                      {},
                      "Unknown option 'bogus'."},
        ArgumentsCase{"QtOptionsAreNotOffered",
                      {"-platform", "offscreen"},
                      CommandAction::UsageError,
                      {},
                      "Unknown option 'platform'."},
        ArgumentsCase{"CompactedShortOptionsAreNot",
                      {"-hv"},
                      CommandAction::UsageError,
                      {},
                      "Unknown option 'hv'."},
        ArgumentsCase{"MissingPort",
                      {"--port"},
                      CommandAction::UsageError,
                      {},
                      "Missing value after '--port'."},
        ArgumentsCase{"EmptyPort",
                      {"--port="},
                      CommandAction::UsageError,
                      {},
                      "Empty device after '--port'."},
        ArgumentsCase{"NoArgumentsTaken",
                      {"logo.hex"},
                      CommandAction::UsageError,
                      {},
                      "Unexpected argument 'logo.hex'."}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& row) { return std::string(row.param.name); });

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
