#include "window/startup/program_entry.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <optional>
#include <utility>

#include "settings/port_setting.h"
#include "window/form_fonts.h"
#include "window/monu.h"
#include "window/startup/display_check.h"
#include "window/startup/font_config_warm_up.h"

namespace window {

namespace {

void ShowExceptionBox(const std::exception& error) {
  QMessageBox::critical(nullptr, QApplication::applicationName(),
                        QString::fromLocal8Bit(error.what()));
}

// A program of the Windows subsystem starts without a console: what it prints
// goes to the console it was started from, where its output is not
// redirected already.
void UseStartingConsole() {
#ifdef Q_OS_WIN
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE &&
      ::GetFileType(output) != FILE_TYPE_UNKNOWN) {
    return;
  }
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
#endif
}

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

QStringList ArgumentsOf(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MonitoringApplication::MonitoringApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Monitoring Program"));
#ifdef Q_OS_WIN
  AddShippedFonts();
#endif
  // The windows' font for every window and box, so that the desktop's default
  // font is never loaded: loading a font is a good part of the start-up.
  setFont(WindowFont());
  // Qt fills large areas of the window on the global pool's threads; left to
  // expire they would each wake 30 s after a paint only to end. Kept, they
  // sleep until the next paint needs them.
  QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

bool MonitoringApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception&) {
    if (!escaped_) escaped_ = std::current_exception();
    exit(0);
    return false;
  }
}

void MonitoringApplication::RunMessageLoop() {
  escaped_ = nullptr;
  exec();
  if (std::exception_ptr escaped = std::exchange(escaped_, nullptr))
    std::rethrow_exception(escaped);
}

int RunMonitoringProgram(MonitoringApplication& application,
                         const MainWindowFactory& create_main_window) {
  try {
    const std::unique_ptr<QWidget> main_window = create_main_window();
    main_window->show();
    application.RunMessageLoop();
  } catch (const std::exception& error) {
    ShowExceptionBox(error);
  }
  return 0;
}

QIcon ProgramIcon(std::string_view program_name) {
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(Utf8(program_name)));
}

int RunProgram(int argc, char* argv[], const ProgramIdentity& program) {
  settings::PortSetting port_setting;
  const CommandLine command_line =
      ParseCommandLine(ArgumentsOf(argc, argv), program.profile, [&port_setting] {
        port_setting = settings::ReadPortSetting(settings::SettingsFiles());
        return port_setting.device;
      });
  if (command_line.action != CommandAction::kRun) UseStartingConsole();
  switch (command_line.action) {
    case CommandAction::kShowHelp:
      Print(stdout, HelpText(program));
      return 0;
    case CommandAction::kShowVersion:
      Print(stdout, VersionText(program));
      return 0;
    case CommandAction::kUsageError:
      Print(stderr, Utf8(program.name) + QStringLiteral(": ") + command_line.error +
                        QLatin1Char('\n') + UsageHint(program));
      return kExitUsageError;
    case CommandAction::kRun:
      break;
  }
  // Before any other thread runs: the check takes stderr for a moment.
  std::optional<DisplayCheck> display(std::in_place, DisplayEnvironment::OfThisProcess());
  if (!display->Problem().isEmpty()) {
    Print(stderr,
          Utf8(program.name) + QStringLiteral(": ") + display->Problem() + QLatin1Char('\n'));
    return kExitNoDisplay;
  }
  FontConfigWarmUp font_config;
  int qt_argc = 1;
  MonitoringApplication application(qt_argc, argv);
  display.reset();
#ifdef Q_OS_WIN
  // The program's own icon resource is its windows' icon: Qt for Windows has
  // no SVG here.
#else
  // Drawing the SVG for the title bar takes longer than the rest of the
  // window: it follows once the window is on its way to the screen.
  QTimer::singleShot(0, &application, [&application, &program] {
    application.setWindowIcon(ProgramIcon(program.name));
  });
  // On Wayland the desktop entry, and through it the task bar's icon.
  application.setDesktopFileName(Utf8(program.name));
#endif
  font_config.Wait();
  return RunMonitoringProgram(application, [&] {
    auto form =
        std::make_unique<TForm1>(program.profile, command_line.port_device, port_setting.problems);
    if (!command_line.image_path.isEmpty()) form->OpenImageFile(command_line.image_path);
    return form;
  });
}

}  // namespace window
