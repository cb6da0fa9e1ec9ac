#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests drive the console in process; no display is needed or wanted.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
#ifdef Q_OS_WIN
  // Qt's offscreen platform on Windows knows no system fonts: the fonts the
  // Windows programs ship in the folder beside them stand in.
  const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  for (const QString& name : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
    QFontDatabase::addApplicationFont(fonts.filePath(name));
  }
#endif
  return RUN_ALL_TESTS();
}
