#include "window/program_entry.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <utility>

#include "commport/com1_device.h"
#include "window/font_config_warm_up.h"
#include "window/form_fonts.h"
#include "window/monu.h"

namespace window {

namespace {

void ShowExceptionBox(const std::exception& error) {
  QMessageBox::critical(nullptr, QApplication::applicationName(),
                        QString::fromLocal8Bit(error.what()));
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
    const std::unique_ptr<QWidget> mainWindow = createMainWindow();
    mainWindow->show();
    application.RunMessageLoop();
  } catch (const std::exception& error) {
    ShowExceptionBox(error);
  }
  return 0;
}

int RunProgram(char* argv[], const control::VariantProfile& profile) {
  int qtArgc = 1;
  TFontConfigWarmUp fontConfig;
  TMonitoringApplication application(qtArgc, argv);
  fontConfig.Wait();
  return RunMonitoringProgram(application, [&profile] {
    return std::make_unique<TForm1>(profile, commport::Com1DeviceName());
  });
}

}  // namespace window
