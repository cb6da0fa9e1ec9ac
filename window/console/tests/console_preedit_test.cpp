/*
 * Sends a QInputMethodEvent with four composed letters to a shown, focused TConsoleMemo and judges
 * the result from its reported caret rectangle and from grabbed pixels. Each PreeditCase pairs the
 * event's attributes with the look they should give, and the fixture types "ab" first, so the
 * preedit is composed after existing text. The picture with the caret has to be taken before focus
 * is cleared, since the caret is found by comparing it with a second picture taken afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QInputMethodEvent>
#include <QList>
#include <QTest>
#include <QTextCharFormat>
#include <algorithm>
#include <ostream>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait_limit.h"
#include "window/console/console_memo.h"

// Beside QInputMethodEvent, where GoogleTest looks for it.
static void PrintTo(const QInputMethodEvent::Attribute& attribute, std::ostream* out) {
  *out << "{type " << attribute.type << ", " << attribute.start << ", " << attribute.length << "}";
}

namespace window {
namespace {

using testsupport::PrintTo;

// Opaque, so a pixel read back from the RGB32 picture can equal it exactly.
const QColor kComposing(200, 0, 0);

QInputMethodEvent::Attribute Underlined(int start, int length) {
  QTextCharFormat format;
  format.setFontUnderline(true);
  // Start and length count within the preedit, not the console's text: (0, 4) covers all of
  // "xxxx".
  return {QInputMethodEvent::TextFormat, start, length, format};
}

QInputMethodEvent::Attribute OnColour(int start, int length) {
  QTextCharFormat format;
  format.setBackground(kComposing);
  return {QInputMethodEvent::TextFormat, start, length, format};
}

QInputMethodEvent::Attribute Cursor(int at, bool shown) {
  // For a Cursor attribute Qt reads the length as visibility, where 0 hides the cursor.
  return {QInputMethodEvent::Cursor, at, shown ? 1 : 0, QVariant()};
}

struct PreeditCase {
  const char* name;
  QList<QInputMethodEvent::Attribute> attributes;
  bool underlined;  // the whole preedit
  bool coloured;    // the whole preedit on kComposing
  // Counts characters from the preedit's start, 0 to 4; with no Cursor attribute the caret is
  // expected at 4, after the last letter.
  int cursor;       // in the preedit
  bool caret_shown = true;
};

class ConsolePreeditTest : public ::testing::TestWithParam<PreeditCase> {
 protected:
  void SetUp() override {
    // The flash time is application-wide. It is saved ahead of the assertions because TearDown
    // puts it back even when SetUp fails.
    flash_time_ = QApplication::cursorFlashTime();
    // A caret that does not blink, so that a picture shows it or not.
    QApplication::setCursorFlashTime(0);
    console_.resize(647, 349);
    console_.show();
    QApplication::setActiveWindow(&console_);
    console_.setFocus();
    // Activation may arrive later through the event loop, and without it the console has no focus
    // and so no caret to look for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&console_, testsupport::kWaitMs));
    ASSERT_TRUE(console_.hasFocus());
    QTest::keyClicks(&console_, "ab");
  }
  void TearDown() override { QApplication::setCursorFlashTime(flash_time_); }

  QRect Caret() { return console_.inputMethodQuery(Qt::ImCursorRectangle).toRect(); }
  QImage Shown() {
    return console_.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  TConsoleMemo console_;
  int flash_time_ = 0;
};

// The syllable being composed shows as the input method asks: underlined or
// coloured where it says, with the caret where its cursor is, or none.
TEST_P(ConsolePreeditTest, DrawsTheInputMethodsLook) {
  const PreeditCase& row = GetParam();
  // Taken before the event, while the caret still stands after "ab"; the expected position is
  // measured from here.
  const QRect before = Caret();
  const QString preedit = QStringLiteral("xxxx");
  const int width = QFontMetrics(console_.font()).horizontalAdvance(preedit);
  QInputMethodEvent composing(preedit, row.attributes);
  QCoreApplication::sendEvent(&console_, &composing);
  ASSERT_EQ(console_.PlainText(), "ab");  // nothing committed

  // The caret's place, as the input method's candidate window is told it.
  const QRect caret = Caret();
  // A cursor of 2 adds the advance of "xx", and a cursor of 0 adds nothing.
  const int expected_x =
      before.x() + QFontMetrics(console_.font()).horizontalAdvance(preedit.left(row.cursor));
  EXPECT_NEAR(caret.x(), expected_x, 1);

  const QImage shown = Shown();
  // The caret rectangle is in the console's coordinates but the picture starts at the viewport's
  // corner, so the viewport's offset is taken off.
  const QRect in_view = caret.translated(-console_.viewport()->pos());
  const int left = before.center().x() + 1;
  const QColor text = console_.palette().text().color();
  // An underline is a row of text colour across the preedit, below the
  // letters' baseline; a colour fills the row behind them.
  const QFontMetrics metrics(console_.font());
  const int baseline = in_view.top() + metrics.ascent();
  int underline = 0;
  for (int y = baseline; y <= in_view.bottom(); ++y) {
    int across = 0;
    for (int x = left; x < left + width; ++x) {
      if (shown.pixelColor(x, y) == text) ++across;
    }
    // Keeps the fullest single row rather than a sum, so scattered pixels in several rows cannot
    // pass for an underline.
    underline = std::max(underline, across);
  }
  int coloured = 0;
  for (int x = left; x < left + width; ++x) {
    // One pixel below the row's top lies above the low letter x, so the glyphs do not hide the
    // background.
    if (shown.pixelColor(x, in_view.top() + 1) == kComposing) ++coloured;
  }
  // Over three quarters is enough, as some columns may differ: a width of 32 needs at least 25.
  // Comparing booleans also fails a case that shows an underline it did not ask for.
  EXPECT_EQ(underline > width * 3 / 4, row.underlined) << underline << " of " << width;
  EXPECT_EQ(coloured > width * 3 / 4, row.coloured) << coloured << " of " << width;

  // The caret, where the cursor is: what focus adds there, or nothing.
  console_.clearFocus();
  const QImage without_caret = Shown();
  // Only the caret's rectangle is compared; for a hidden caret both pictures must match there
  // exactly.
  EXPECT_EQ(shown.copy(in_view) != without_caret.copy(in_view), row.caret_shown);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsolePreeditTest,
    ::testing::Values(PreeditCase{.name = "PlainWithTheCaretAfterIt",
                                  .attributes = {},
                                  .underlined = false,
                                  .coloured = false,
                                  .cursor = 4},
                      PreeditCase{.name = "Underlined",
                                  .attributes = {Underlined(0, 4), Cursor(4, true)},
                                  .underlined = true,
                                  .coloured = false,
                                  .cursor = 4},
                      PreeditCase{.name = "Coloured",
                                  .attributes = {OnColour(0, 4), Cursor(4, true)},
                                  .underlined = false,
                                  .coloured = true,
                                  .cursor = 4},
                      PreeditCase{.name = "CursorInside",
                                  .attributes = {Underlined(0, 4), Cursor(2, true)},
                                  .underlined = true,
                                  .coloured = false,
                                  .cursor = 2},
                      PreeditCase{.name = "CursorAtTheStart",
                                  .attributes = {Cursor(0, true)},
                                  .underlined = false,
                                  .coloured = false,
                                  .cursor = 0},
                      PreeditCase{.name = "CursorHidden",
                                  .attributes = {OnColour(0, 4), Cursor(4, false)},
                                  .underlined = false,
                                  .coloured = true,
                                  .cursor = 4,
                                  .caret_shown = false}),
    testsupport::CaseName());

}  // namespace
}  // namespace window
