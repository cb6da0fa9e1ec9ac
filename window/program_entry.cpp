/*
 * Takes a program from its command line to its exit code. RunProgram answers help, version and
 * usage errors as plain text before an application object exists, checks for a display, then
 * builds the application and hands a window factory to RunMonitoringProgram. An exception thrown
 * in an event handler is kept by notify, which ends the loop; RunMessageLoop throws it again so
 * that RunMonitoringProgram can show it in a box.
 */
#include "window/program_entry.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "window/display_check.h"
#include "window/font_config_warm_up.h"
#include "window/form_fonts.h"
#include "window/monu.h"

namespace window {

namespace {

void ShowExceptionBox(const std::exception& error) {
  QMessageBox::critical(nullptr, QApplication::applicationName(),
                        QString::fromLocal8Bit(error.what()));
}

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

QStringList ArgumentsOf(int argc, char* argv[]) {
  QStringList arguments;
  // argv[0] stays in the list, since QCommandLineParser takes the first entry for the program's
  // name and skips it.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

QString NameOf(const ProgramIdentity& program) {
  return QString::fromUtf8(program.Name.data(), static_cast<qsizetype>(program.Name.size()));
}

}  // namespace

TMonitoringApplication::TMonitoringApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Monitoring Program"));
  // The windows' font for every window and box, so that the desktop's default
  // font is never loaded: loading a font is a good part of the start-up.
  setFont(WindowFont());
}

bool TMonitoringApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception&) {
    // Qt's event loop does not support exceptions passing through it. The first one is kept; a
    // later one, thrown while the loop winds down, is dropped.
    if (!escaped_) escaped_ = std::current_exception();
    exit(0);
    return false;
  }
}

void TMonitoringApplication::RunMessageLoop() {
  escaped_ = nullptr;
  exec();
  if (std::exception_ptr escaped = std::exchange(escaped_, nullptr))
    std::rethrow_exception(escaped);
}

int RunMonitoringProgram(TMonitoringApplication& application,
                         const MainWindowFactory& createMainWindow) {
  try {
    // Created inside the try, so that a constructor that throws ends in the box too. The window is
    // destroyed before the box shows, as its scope is the try block.
    const std::unique_ptr<QWidget> mainWindow = createMainWindow();
    mainWindow->show();
    application.RunMessageLoop();
  } catch (const std::exception& error) {
    ShowExceptionBox(error);
  }
  return 0;
}

QIcon ProgramIcon(std::string_view programName) {
  return QIcon(
      QStringLiteral(":/icons/%1.svg")
          .arg(QString::fromUtf8(programName.data(), static_cast<qsizetype>(programName.size()))));
}

int RunProgram(int argc, char* argv[], const ProgramIdentity& program) {
  const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
  switch (commandLine.Action) {
    case CommandAction::ShowHelp:
      Print(stdout, HelpText(program));
      return 0;
    case CommandAction::ShowVersion:
      Print(stdout, VersionText(program));
      return 0;
    case CommandAction::UsageError:
      Print(stderr, NameOf(program) + QStringLiteral(": ") + commandLine.Error + QLatin1Char('\n') +
                        UsageHint(program));
      return kExitUsageError;
    case CommandAction::Run:
      break;
  }
  TFontConfigWarmUp fontConfig;
  if (const QString problem = DisplayProblem(DisplayEnvironment::OfThisProcess());
      !problem.isEmpty()) {
    Print(stderr, NameOf(program) + QStringLiteral(": ") + problem + QLatin1Char('\n'));
    return kExitNoDisplay;
  }
  // With a count of 1 Qt sees just the program's name, not the options parsed above. QApplication
  // keeps a reference to the count, so it must outlive the application.
  int qtArgc = 1;
  TMonitoringApplication application(qtArgc, argv);
  application.setWindowIcon(ProgramIcon(program.Name));
  // On Wayland the desktop entry, and through it the task bar's icon.
  application.setDesktopFileName(NameOf(program));
  fontConfig.Wait();
  return RunMonitoringProgram(application, [&] {
    return std::make_unique<TForm1>(program.Profile, commandLine.PortDevice);
  });
}

}  // namespace window
