// The start-up reference: an empty Qt Widgets window the size of the tools'
// main window, shown the way they show theirs.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  int qt_argc = argc > 0 ? 1 : 0;
  QApplication application(qt_argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Empty window"));
  window.setFixedSize(650, 497);
  window.show();
  return application.exec();
}
