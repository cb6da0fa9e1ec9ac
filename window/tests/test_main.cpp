#include <gtest/gtest.h>

#include "window/startup/program_entry.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests drive the window in process; no display is needed or wanted.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  window::MonitoringApplication application(argc, argv);
  // Boxes come and go while no window is shown; none of that ends a test.
  application.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
