#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>
#include <functional>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"
#include "window/console/console_memo.h"

namespace window {
namespace {

using testsupport::PrintTo;

const QString kLines = QStringLiteral("abcd\nab\nabcd");
const QString kCopied = QStringLiteral("copied before");

// The console on its own with three lines, and the clipboard holding what
// the operator copied before.
class ConsoleMouseSelectionTest : public ::testing::Test {
 public:
  // A point inside character `column` of line `line`.
  QPoint At(int line, int column) const {
    const QStringList lines = kLines.split(QLatin1Char('\n'));
    const QFontMetricsF metrics(console_.font());
    const QPoint in_console(
        origin_.x() + static_cast<int>(metrics.horizontalAdvance(lines[line].left(column))) + 1,
        origin_.y() + line * console_.RowHeight() + console_.RowHeight() / 2);
    return console_.viewport()->mapFrom(&console_, in_console);
  }
  QWidget& View() { return *console_.viewport(); }

 protected:
  void SetUp() override {
    console_.resize(647, 349);
    console_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console_));
    console_.SetPlainText(kLines);
    // The caret at the very start: the text's left edge and top row.
    const QRect caret = console_.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    origin_ = QPoint(caret.center().x(), caret.top());
    QGuiApplication::clipboard()->setText(kCopied);
  }

  TConsoleMemo console_;
  QPoint origin_;
};

// The second press of a double click, which Qt gives as a double-click event.
void SecondPress(QWidget& view, const QPoint& at) {
  QMouseEvent second(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &second);
}

void Click(QWidget& view, const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::mousePress(&view, Qt::LeftButton, modifiers, at);
  QTest::mouseRelease(&view, Qt::LeftButton, modifiers, at);
}

struct GestureCase {
  const char* name;
  std::function<void(ConsoleMouseSelectionTest&)> gesture;
  QString selected;
};

class ConsoleMouseSelectionGestureTest : public ConsoleMouseSelectionTest,
                                         public ::testing::WithParamInterface<GestureCase> {};

// What the mouse selects becomes the X primary selection, for a middle-click
// paste elsewhere, as in a terminal; what was copied stays in the clipboard
// until Ctrl+C. The primary half shows only on a platform that has one (X):
// the test runs under Xvfb too.
TEST_P(ConsoleMouseSelectionGestureTest, GoesToThePrimarySelectionNotTheClipboard) {
  QClipboard& clipboard = *QGuiApplication::clipboard();
  if (clipboard.supportsSelection())
    clipboard.setText(QStringLiteral("before"), QClipboard::Selection);

  GetParam().gesture(*this);

  EXPECT_EQ(console_.SelectedText(), GetParam().selected);
  EXPECT_EQ(clipboard.text(), kCopied);
  if (clipboard.supportsSelection()) {
    EXPECT_EQ(clipboard.text(QClipboard::Selection), GetParam().selected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mouse, ConsoleMouseSelectionGestureTest,
    ::testing::Values(GestureCase{"Drag",
                                  [](ConsoleMouseSelectionTest& test) {
                                    QTest::mousePress(&test.View(), Qt::LeftButton, Qt::NoModifier,
                                                      test.At(0, 1));
                                    QTest::mouseMove(&test.View(), test.At(1, 1));
                                    QTest::mouseMove(&test.View(), test.At(2, 2));
                                    QTest::mouseRelease(&test.View(), Qt::LeftButton,
                                                        Qt::NoModifier, test.At(2, 2));
                                  },
                                  "bcd\nab\nab"},
                      GestureCase{"DoubleClick",
                                  [](ConsoleMouseSelectionTest& test) {
                                    Click(test.View(), test.At(1, 1));
                                    SecondPress(test.View(), test.At(1, 1));
                                    QTest::mouseRelease(&test.View(), Qt::LeftButton,
                                                        Qt::NoModifier, test.At(1, 1));
                                  },
                                  "ab"},
                      GestureCase{"TripleClick",
                                  [](ConsoleMouseSelectionTest& test) {
                                    Click(test.View(), test.At(1, 1));
                                    SecondPress(test.View(), test.At(1, 1));
                                    QTest::mouseRelease(&test.View(), Qt::LeftButton,
                                                        Qt::NoModifier, test.At(1, 1));
                                    Click(test.View(), test.At(1, 1));
                                  },
                                  "ab\n"},
                      GestureCase{"ShiftClick",
                                  [](ConsoleMouseSelectionTest& test) {
                                    Click(test.View(), test.At(0, 1));
                                    Click(test.View(), test.At(1, 1), Qt::ShiftModifier);
                                  },
                                  "bcd\na"}),
    testsupport::CaseName());

}  // namespace
}  // namespace window
