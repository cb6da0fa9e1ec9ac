#pragma once

#include <QApplication>
#include <QIcon>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "window/startup/command_line.h"

namespace window {

// The application object of both programs, titled "Monitoring Program".
// Qt does not let an exception pass through its event loop, so one thrown by
// an event handler is caught here, ends the message loop and is thrown again
// from RunMessageLoop. The threads Qt paints with are kept between paints
// rather than ended, each with a wake-up, half a minute after one.
class MonitoringApplication : public QApplication {
 public:
  MonitoringApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Runs the message loop until the main window closes.
  void RunMessageLoop();

 private:
  std::exception_ptr escaped_;
};

using MainWindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Creates and shows the main window and runs the message loop. An exception
// from either is shown in the standard exception box. Returns 0 in every case.
int RunMonitoringProgram(MonitoringApplication& application,
                         const MainWindowFactory& create_main_window);

// The window icon of a program: its SVG, compiled into the program.
QIcon ProgramIcon(std::string_view program_name);

// The whole of each program's main: the command line, then the application
// and the window of the program's profile on the port it names. Qt's own
// command-line options are not offered.
int RunProgram(int argc, char* argv[], const ProgramIdentity& program);

}  // namespace window
