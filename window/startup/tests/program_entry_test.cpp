#include "window/startup/program_entry.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <stdexcept>

#include "window/tests/modal_driver.h"

namespace windowtest {
namespace {

window::MonitoringApplication& Application() {
  return *static_cast<window::MonitoringApplication*>(QCoreApplication::instance());
}

TEST(ProgramEntryTest, ApplicationIsTitledMonitoringProgram) {
  EXPECT_EQ(QApplication::applicationName(), "Monitoring Program");
}

// A quiet program is not woken by its idle paint threads ending.
TEST(ProgramEntryTest, PaintThreadsNeverExpire) {
  EXPECT_LT(QThreadPool::globalInstance()->expiryTimeout(), 0);
}

TEST(ProgramEntryTest, ReturnsZeroWhenTheMainWindowCloses) {
  QApplication::setQuitOnLastWindowClosed(true);
  ModalDriver no_box_expected;
  const int result = window::RunMonitoringProgram(Application(), [] {
    auto main_window = std::make_unique<QWidget>();
    QTimer::singleShot(0, main_window.get(), &QWidget::close);
    return main_window;
  });
  QApplication::setQuitOnLastWindowClosed(false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(no_box_expected.ModalsAnswered(), 0);
}

TEST(ProgramEntryTest, ExceptionWhileCreatingTheWindowIsShownAndReturnsZero) {
  ModalDriver operator_answers;
  const int result = window::RunMonitoringProgram(
      Application(), []() -> std::unique_ptr<QWidget> { throw std::runtime_error("no window"); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  EXPECT_EQ(operator_answers.Boxes()[0].text, "no window");
  EXPECT_EQ(operator_answers.Boxes()[0].title, "Monitoring Program");
  EXPECT_EQ(operator_answers.Boxes()[0].icon, QMessageBox::Critical);
}

TEST(ProgramEntryTest, ExceptionOutOfTheMessageLoopIsShownAndReturnsZero) {
  ModalDriver operator_answers;
  QPointer<QWidget> created;
  const int result = window::RunMonitoringProgram(Application(), [&] {
    auto main_window = std::make_unique<QWidget>();
    created = main_window.get();
    QTimer::singleShot(0, main_window.get(), [] { throw std::runtime_error("in the loop"); });
    return main_window;
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(created.isNull());
  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  EXPECT_EQ(operator_answers.Boxes()[0].text, "in the loop");
}

// Windows draws each program's icon from its own icon resource, made from the
// same SVG when it is built, for want of Qt's SVG module there.
#ifndef Q_OS_WIN
// Counts the pixels an icon paints at size × size.
int PaintedPixels(const QIcon& icon, int size) {
  const QImage image = icon.pixmap(size, size).toImage();
  int painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  return painted;
}

TEST(ProgramEntryTest, EachProgramHasItsOwnIconDrawnAtAnySize) {
  const QIcon imageloader = window::ProgramIcon("imageloader");
  const QIcon portwatch = window::ProgramIcon("portwatch");
  for (const int size : {16, 48, 256}) {
    SCOPED_TRACE(size);
    // Most of the square: the SVG was found and the SVG plug-in drew it.
    EXPECT_GT(PaintedPixels(imageloader, size), size * size / 2);
    EXPECT_GT(PaintedPixels(portwatch, size), size * size / 2);
    EXPECT_NE(imageloader.pixmap(size, size).toImage(), portwatch.pixmap(size, size).toImage());
  }
  EXPECT_EQ(PaintedPixels(window::ProgramIcon("nosuchprogram"), 48), 0);
}
#endif

}  // namespace
}  // namespace windowtest
