#include "flash/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "korvel_version.h"
#include "settings/port_setting.h"
#include "tests/support/case_name.h"

namespace flashtest {
namespace {

using flash::CommandAction;
using flash::CommandLine;
using flash::HelpText;
using flash::kDefaultTimeout;
using flash::ParseCommandLine;
using flash::VersionText;
using testsupport::PrintTo;

// Where no settings file names a port.
const std::string kCom1 = settings::DefaultPortDevice().toStdString();

struct ArgumentsCase {
  const char* name;
  std::vector<std::string_view> arguments;  // after the program's name
  std::string configured_port = kCom1;      // the settings' port
  CommandAction action;
  // In the order given on the command line, since the vectors are compared element by element.
  std::vector<std::string> ports = {};  // Run only
  char erase = 'X';
  // Kept in milliseconds while the option takes seconds: "2.5" is expected as 2500.
  long long timeout_ms = kDefaultTimeout.count();
  bool wait_complete = false;
  bool json = false;
  std::string image = {};
  std::string error = {};  // UsageError only
};

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, GivesTheActionAndTheOptions) {
  const ArgumentsCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.arguments, [&c] { return c.configured_port; });

  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.error, c.error);
  if (c.action != CommandAction::kRun) return;
  EXPECT_EQ(line.options.ports, c.ports);
  EXPECT_EQ(line.options.erase_command, c.erase);
  EXPECT_EQ(line.options.timeout.count(), c.timeout_ms);
  EXPECT_EQ(line.options.wait_complete, c.wait_complete);
  EXPECT_EQ(line.options.json, c.json);
  EXPECT_EQ(line.options.image, c.image);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, CommandLineTest,
    ::testing::Values(
        ArgumentsCase{.name = "ImageAloneOpensCom1",
                      .arguments = {"logo.hex"},
                      .action = CommandAction::kRun,
                      .ports = {kCom1},
                      .image = "logo.hex"},
        ArgumentsCase{.name = "SettingsFilePortWithoutPortOption",
                      .arguments = {"logo.hex"},
                      .configured_port = "/dev/ttyUSB2",
                      .action = CommandAction::kRun,
                      .ports = {"/dev/ttyUSB2"},
                      .image = "logo.hex"},
        ArgumentsCase{.name = "PortOptionOverSettingsFile",
                      .arguments = {"--port", "/dev/ttyACM0", "logo.hex"},
                      .configured_port = "/dev/ttyUSB2",
                      .action = CommandAction::kRun,
                      .ports = {"/dev/ttyACM0"},
                      .image = "logo.hex"},
        ArgumentsCase{.name = "PortsInTheirOrder",
                      .arguments = {"--port", "/dev/ttyUSB1", "-p", "/dev/ttyUSB0",
                                    "--port=/dev/ttyACM0", "logo.hex"},
                      .action = CommandAction::kRun,
                      .ports = {"/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyACM0"},
                      .image = "logo.hex"},
        ArgumentsCase{.name = "EveryOption",
                      .arguments = {"--erase-command", "E", "--timeout", "2.5", "--wait-complete",
                                    "--json", "--port", "/dev/a", "img.hex"},
                      .action = CommandAction::kRun,
                      .ports = {"/dev/a"},
                      .erase = 'E',
                      .timeout_ms = 2500,
                      .wait_complete = true,
                      .json = true,
                      .image = "img.hex"},
        ArgumentsCase{.name = "ValuesAfterEquals",
                      .arguments = {"--erase-command=X", "--timeout=30", "img.hex"},
                      .action = CommandAction::kRun,
                      .ports = {kCom1},
                      .timeout_ms = 30000,
                      .image = "img.hex"},
        ArgumentsCase{.name = "OptionsAfterTheImage",
                      .arguments = {"img.hex", "--json", "--port", "/dev/a"},
                      .action = CommandAction::kRun,
                      .ports = {"/dev/a"},
                      .json = true,
                      .image = "img.hex"},
        ArgumentsCase{.name = "ImageAfterDoubleDash",
                      .arguments = {"--", "--json"},
                      .action = CommandAction::kRun,
                      .ports = {kCom1},
                      .image = "--json"},
        ArgumentsCase{.name = "LongestTimeout",
                      .arguments = {"--timeout", "86400", "i"},
                      .action = CommandAction::kRun,
                      .ports = {kCom1},
                      .timeout_ms = 86400000,
                      .image = "i"},
        ArgumentsCase{.name = "Help", .arguments = {"--help"}, .action = CommandAction::kShowHelp},
        ArgumentsCase{.name = "ShortHelpWithoutImage",
                      .arguments = {"-h"},
                      .action = CommandAction::kShowHelp},
        ArgumentsCase{
            .name = "Version", .arguments = {"--version"}, .action = CommandAction::kShowVersion},
        ArgumentsCase{.name = "UnknownOptionWinsOverHelp",
                      .arguments = {"--help", "--baud", "9600"},
                      .action = CommandAction::kUsageError,
                      .error = "Unknown option '--baud'."},
        ArgumentsCase{.name = "NoImage",
                      .arguments = {"--port", "/dev/a"},
                      .action = CommandAction::kUsageError,
                      .error = "No image file given."},
        ArgumentsCase{.name = "TwoImages",
                      .arguments = {"a.hex", "b.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Unexpected argument 'b.hex'."},
        ArgumentsCase{.name = "EmptyImage",
                      .arguments = {""},
                      .action = CommandAction::kUsageError,
                      .error = "Empty image file name."},
        ArgumentsCase{.name = "PortWithoutDevice",
                      .arguments = {"img.hex", "--port"},
                      .action = CommandAction::kUsageError,
                      .error = "Missing value after '--port'."},
        ArgumentsCase{.name = "EmptyPort",
                      .arguments = {"--port=", "img.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Empty device after '--port'."},
        ArgumentsCase{.name = "SamePortTwice",
                      .arguments = {"-p", "/dev/a", "--port", "/dev/a", "img.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Port '/dev/a' is given twice."},
        ArgumentsCase{.name = "LowerCaseErase",
                      .arguments = {"--erase-command", "x", "img.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Erase command 'x' is neither X nor E."},
        ArgumentsCase{.name = "ZeroTimeout",
                      .arguments = {"--timeout", "0", "img.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Time-out '0' is no number of seconds above 0 and at most 86400."},
        ArgumentsCase{.name = "NegativeTimeout",
                      .arguments = {"--timeout=-5", "img.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Time-out '-5' is no number of seconds above 0 and at most 86400."},
        ArgumentsCase{
            .name = "TimeoutPastADay",
            .arguments = {"--timeout", "86401", "img.hex"},
            .action = CommandAction::kUsageError,
            .error = "Time-out '86401' is no number of seconds above 0 and at most 86400."},
        ArgumentsCase{.name = "TimeoutNotANumber",
                      .arguments = {"--timeout", "2s", "img.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Time-out '2s' is no number of seconds above 0 and at most 86400."},
        ArgumentsCase{.name = "FlagWithValue",
                      .arguments = {"--json=yes", "img.hex"},
                      .action = CommandAction::kUsageError,
                      .error = "Option '--json' takes no value."}),
    testsupport::CaseName());

struct SettingsAskedCase {
  const char* name;
  std::vector<std::string_view> arguments;
  bool asked;
};

class SettingsAskedTest : public ::testing::TestWithParam<SettingsAskedCase> {};

// A settings file may be anything, a FIFO that would hang a careless reader
// too: what needs no port never reads one.
TEST_P(SettingsAskedTest, ReadsTheSettingsOnlyForThePortItOpens) {
  int asked = 0;
  ParseCommandLine(GetParam().arguments, [&asked] {
    ++asked;
    return std::string("/dev/ttyUSB2");
  });
  EXPECT_EQ(asked, GetParam().asked ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, SettingsAskedTest,
    ::testing::Values(SettingsAskedCase{"ImageAlone", {"logo.hex"}, true},
                      SettingsAskedCase{"PortGiven", {"--port", "/dev/a", "logo.hex"}, false},
                      SettingsAskedCase{"Help", {"--help"}, false},
                      SettingsAskedCase{"HelpWithImage", {"--help", "logo.hex"}, false},
                      SettingsAskedCase{"Version", {"-v"}, false},
                      SettingsAskedCase{"NoOption", {}, false},
                      SettingsAskedCase{"UsageError", {"--baud", "logo.hex"}, false}),
    testsupport::CaseName());

// The help text is searched for fragments instead of compared whole, so its layout and wording can
// change freely as long as these pieces stay.
TEST(FlashHelp, NamesEveryOptionAndExitStatus) {
  const std::string help = HelpText();
  // A new option is not checked until it is added to this list.
  for (const char* option : {"--port", "--erase-command", "--timeout", "--wait-complete", "--json",
                             "--help", "--version"}) {
    // The option is streamed into the failure message, since otherwise the loop would not show
    // which one is missing.
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Ties the number 4 to its meaning in the help, which scripts may rely on. Of the exit statuses,
  // this is the one looked up here.
  EXPECT_NE(help.find("4 a port could not be opened"), std::string::npos);
  // KORVEL_VERSION must be a string literal, because the compiler joins it with its neighbours.
  // The comparison is exact, closing line break included, as main prints the text without adding
  // one.
  EXPECT_EQ(VersionText(), "korvel-flash " KORVEL_VERSION "\n");
}

}  // namespace
}  // namespace flashtest
