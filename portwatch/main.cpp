#include <memory>

#include "commport/com1_device.h"
#include "portwatch/portwatch_profile.h"
#include "window/font_config_warm_up.h"
#include "window/monu.h"
#include "window/program_entry.h"

int main(int, char* argv[]) {
  // Qt's own command-line options are not offered: the program reads no
  // command line.
  int qtArgc = 1;
  window::TFontConfigWarmUp fontConfig;
  window::TMonitoringApplication application(qtArgc, argv);
  fontConfig.Wait();
  return window::RunMonitoringProgram(application, [] {
    return std::make_unique<TForm1>(portwatch::kProfile, commport::Com1DeviceName());
  });
}
