#include <gtest/gtest.h>

#include <QCoreApplication>

// The run needs an application of Qt's on the thread that calls it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
