/*
 * Turns the command line into an exit status: help, version and usage errors are printed and
 * return at once, while a run settles the output form and hands over to RunFlash, whose result
 * becomes the program's own.
 */
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "flash/command_line.h"
#include "flash/event_log.h"
#include "flash/flash_run.h"

namespace {

void Print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[]) {
  // With argc at zero both ends are argv, which gives an empty list.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const flash::CommandLine command =
      flash::ParseCommandLine(arguments, [] { return flash::ConfiguredPortDevice(stderr); });
  switch (command.action) {
    case flash::CommandAction::kShowHelp:
      Print(stdout, flash::HelpText());
      return 0;
    case flash::CommandAction::kShowVersion:
      Print(stdout, flash::VersionText());
      return 0;
    case flash::CommandAction::kUsageError:
      Print(stderr, "korvel-flash: " + command.error + "\n" + flash::UsageHint());
      return flash::kExitUsageError;
    case flash::CommandAction::kRun:
      break;
  }

  flash::OutputForm form{.json = command.options.json,
                         .several_ports = command.options.ports.size() > 1};
#ifndef _WIN32
  // A reader that goes away must not end the flashing half-way: the failed
  // write is reported instead. Windows has no such signal.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // The JSON test comes first because DrawsInPlace may change the console's mode, which JSON
  // output does not need. The application object must exist before RunFlash, which runs an event
  // loop.
  form.progress_bar = !form.json && flash::DrawsInPlace(fileno(stdout));
  QCoreApplication application(argc, argv);
  return flash::RunFlash(command.options, form, stdout, stderr);
}
