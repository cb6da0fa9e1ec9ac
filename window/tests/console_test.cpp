/*
 * Types keys and input-method text into the form's console, writes bytes from the device's end,
 * and checks both what the device receives and what the console shows. The tests share a fixture
 * that opens the form with the imageloader profile and puts the focus on the console. Key and cap
 * cases are table rows fed to one test body each. The outcome of a send is read from `device_`,
 * and that of a receipt from the console's text or the form's row count, after waiting for it to
 * arrive.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "control/device_control.h"
#include "imageloader/imageloader_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"
#include "window/tests/form_fixture.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;

// The console in the form: what it takes to and from the device, and the
// cap on its rows. Its own behaviour, on the widget alone, is tested in
// window/console/tests.
class ConsoleTest : public FormTest {
 protected:
  // The base set-up comes first, because it makes the scratch folder current before the form is
  // created. The focus goes to the console so that the Tab test starts from there.
  void SetUp() override {
    FormTest::SetUp();
    MakeForm(imageloader::kProfile);
    Console().setFocus();
  }

  // A line of one letter that takes `rows` rows at the console's width.
  QString LineOfRows(double rows) {
    // The count is taken from the live width and font, so the wrap tests don't depend on which
    // font is installed. With 80 letters to a row, 7.5 rows make 600 letters, which wrap into 8
    // rows.
    const qreal width = Console().WrapWidth();
    const int per_row =
        static_cast<int>(width / QFontMetricsF(Console().font()).horizontalAdvance('x'));
    return QString(static_cast<qsizetype>(per_row * rows), QLatin1Char('x'));
  }
};

// One key press as the toolkit would deliver it. Key and text are given apart, since some cases
// need a key whose text is empty or is a control character.
struct Stroke {
  Qt::Key key;
  QString text;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// `sent` holds the exact bytes expected at the device. `console` is the whole plain text, which
// ends in a newline even when nothing is shown, so an untouched console reads "\n".
struct KeyCase {
  const char* name;
  std::vector<Stroke> strokes;
  std::string sent;
  QString console;
};

class KeystrokeTest : public ConsoleTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeystrokeTest, SendsAndShowsIt) {
  for (const Stroke& stroke : GetParam().strokes) {
    QTest::sendKeyEvent(QTest::Click, &Console(), stroke.key, stroke.text, stroke.modifiers);
  }
  // Taken before the marker below is typed, as the marker shows in the console too.
  const QString console = Console().PlainText();
  // A last character of known value shows that nothing more went out before it.
  Console().setFocus();
  QTest::sendKeyEvent(QTest::Click, &Console(), Qt::Key_NumberSign, QStringLiteral("#"),
                      Qt::NoModifier);

  // The extra byte is the marker. It also lets the cases that send nothing finish: with `sent`
  // empty the wait is for one byte, and the device must then hold just "#".
  ASSERT_TRUE(device_.WaitForReceived(GetParam().sent.size() + 1));
  EXPECT_EQ(device_.Received(), GetParam().sent + "#");
  EXPECT_EQ(console, GetParam().console);
}

// Control codes follow the letter's place in the alphabet: G is the 7th and gives 0x07, T is the
// 20th and gives 0x14, even when the key event carries no text. One Hangul syllable becomes two
// bytes. The emoji takes two UTF-16 units in a QString but must yield a single question mark, both
// on the wire and on screen.
INSTANTIATE_TEST_SUITE_P(
    Window, KeystrokeTest,
    ::testing::Values(
        KeyCase{"Letter", {{Qt::Key_A, "a"}}, "a", "a\n"},
        KeyCase{
            "EnterIsCarriageReturn", {{Qt::Key_A, "a"}, {Qt::Key_Return, "\r"}}, "a\r", "a\n\n"},
        KeyCase{"Backspace", {{Qt::Key_A, "a"}, {Qt::Key_Backspace, "\b"}}, "a\x08", "\n"},
        KeyCase{"CtrlMIsEnter",
                {{Qt::Key_A, "a"}, {Qt::Key_M, "\r", Qt::ControlModifier}},
                "a\r",
                "a\n\n"},
        KeyCase{"CtrlReturnIsEnter",
                {{Qt::Key_A, "a"}, {Qt::Key_Return, "\r", Qt::ControlModifier}},
                "a\r",
                "a\n\n"},
        KeyCase{"CtrlHIsBackspace",
                {{Qt::Key_A, "a"}, {Qt::Key_B, "b"}, {Qt::Key_H, "\b", Qt::ControlModifier}},
                "ab\x08",
                "a\n"},
        KeyCase{"CtrlBackspaceErasesOneCharacter",
                {{Qt::Key_A, "a"},
                 {Qt::Key_Space, " "},
                 {Qt::Key_C, "c"},
                 {Qt::Key_D, "d"},
                 {Qt::Key_Backspace, "\b", Qt::ControlModifier}},
                "a cd\x08",
                "a c\n"},
        KeyCase{"Escape", {{Qt::Key_Escape, "\x1b"}}, "\x1b", "\n"},
        KeyCase{
            "ControlKeyIsItsControlCode", {{Qt::Key_G, "\x07", Qt::ControlModifier}}, "\x07", "\n"},
        KeyCase{"ControlKeyWithoutText", {{Qt::Key_T, "", Qt::ControlModifier}}, "\x14", "\n"},
        KeyCase{"HangulGoesOutInCodePage949",
                {{Qt::Key_unknown, QStringLiteral("한")}},
                "\xC7\xD1",
                QStringLiteral("한\n")},
        KeyCase{"EmojiGoesOutAndShowsAsAQuestionMark",
                {{Qt::Key_unknown, QStringLiteral("😀")}},
                "?",
                QStringLiteral("?\n")},
        KeyCase{"OnlyWhatCodePage949LacksShowsAsAQuestionMark",
                {{Qt::Key_unknown, QStringLiteral("한😀a")}},
                "\xC7\xD1?a",
                QStringLiteral("한?a\n")},
        KeyCase{"TabSendsNothing", {{Qt::Key_Tab, "\t"}}, "", "\n"},
        KeyCase{
            "KeyWithoutCharacterSendsNothing", {{Qt::Key_Left, ""}, {Qt::Key_F5, ""}}, "", "\n"}),
    testsupport::CaseName());

// "Fopen" is the stop after the console in the imageloader's tab order.
TEST_F(ConsoleTest, TabMovesTheFocusOn) {
  QTest::keyClick(&Console(), Qt::Key_Tab);
  ASSERT_NE(form_->focusWidget(), nullptr);
  EXPECT_EQ(form_->focusWidget()->objectName(), "Fopen");
}

// Composed text reaches a widget as a commit string and not as a key press, so this is a separate
// way in from the keystroke cases. The one syllable makes two bytes, hence the wait for 2.
TEST_F(ConsoleTest, InputMethodTextGoesOutInCodePage949) {
  QInputMethodEvent composed;
  composed.setCommitString(QStringLiteral("글"));
  QCoreApplication::sendEvent(&Console(), &composed);

  ASSERT_TRUE(device_.WaitForReceived(2));
  EXPECT_EQ(device_.Received(), "\xB1\xDB");
  EXPECT_EQ(Console().PlainText(), QStringLiteral("글\n"));
}

TEST_F(ConsoleTest, ReceivedCodePage949IsShownAsHangul) {
  device_.Write("\xC7\xD1\xB1\xDB ok\r\n");
  // "ok" stands at the end of the line, so once it shows, the Hangul before it has been decoded as
  // well. The expected text starts with a newline because the received line goes below the
  // console's first, empty line.
  ASSERT_TRUE(WaitFor([&] { return Console().PlainText().contains(QLatin1String("ok")); }));
  EXPECT_EQ(Console().PlainText(), QStringLiteral("\n한글 ok\n"));
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  // The filter sees an event before the widget does. Returning false below lets the widget handle
  // it as usual, so counting doesn't change the painting.
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(ConsoleTest, RepaintShowsNewLinesAtOnceWithoutTheLoop) {
  ASSERT_TRUE(WaitFor([&] { return form_->isVisible(); }));
  // Lets the paints left over from showing the window happen now, so that they don't count against
  // the lines added below.
  QCoreApplication::processEvents();
  // A scroll area paints its contents on its viewport, so the filter has to sit there and not on
  // the console itself.
  PaintCounter counter(*Console().viewport());
  for (int i = 0; i < 60; ++i) form_->AppendConsoleLine("line " + std::to_string(i));
  EXPECT_EQ(counter.paints, 0);  // adding lines alone waits for the loop

  form_->RepaintConsole();
  EXPECT_GE(counter.paints, 1);
  // The view follows the newest line, with the caret after it.
  QScrollBar& bar = *Console().verticalScrollBar();
  EXPECT_EQ(bar.value(), bar.maximum());
  EXPECT_TRUE(Console().CaretAtEnd());

  // The number of paints so far may be more than one, so the second call is checked against this
  // count and not against a fixed number.
  const int paints = counter.paints;
  form_->RepaintConsole();  // nothing changed since: nothing to paint
  EXPECT_EQ(counter.paints, paints);
}

struct CapCase {
  const char* name;
  int extra_lines;  // beyond those that keep the console within the cap
  bool cleared;
};

// Runs on the same focused imageloader form as the other console tests; only the number of lines
// and the expected outcome vary.
class ConsoleCapTest : public ConsoleTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(ConsoleCapTest, CapCountsWrappedRows) {
  const QString long_line = LineOfRows(7.5);
  // The rows the console lays the line out in; then it starts over with the
  // one empty line the form gives it.
  Console().SetPlainText(long_line);
  const int rows_per_line = Console().Rows().RowsOf(0);
  // The sums below rest on this: 7.5 rows of text must take 8, the last one half full.
  ASSERT_EQ(rows_per_line, 8);
  Console().SetPlainText(QStringLiteral("\n"));
  // One row is set aside for the empty line. With a cap of 500, (500 - 1) / 8 gives 62 lines,
  // which make 1 + 62 * 8 = 497 rows and stay. One extra line makes 505 rows and goes past the
  // cap.
  const int lines =
      (control::DeviceControl::kConsoleCap - 1) / rows_per_line + GetParam().extra_lines;
  std::string chunk;
  for (int i = 0; i < lines; ++i) chunk += long_line.toStdString() + "\r";
  device_.Write(chunk);

  const int rows_if_kept = 1 + lines * rows_per_line;
  // Mid-way the count only grows; it is 0 only once the cap has struck.
  ASSERT_TRUE(WaitFor(
      [&] { return form_->ConsoleLineCount() == rows_if_kept || form_->ConsoleLineCount() == 0; }));
  // The wait accepts either outcome, so this check is what tells the two cases apart.
  EXPECT_EQ(form_->ConsoleLineCount(), GetParam().cleared ? 0 : rows_if_kept);
}

INSTANTIATE_TEST_SUITE_P(Window, ConsoleCapTest,
                         ::testing::Values(CapCase{"AtMostFiveHundredRowsKept", 0, false},
                                           CapCase{"PastFiveHundredRowsCleared", 1, true}),
                         testsupport::CaseName());

}  // namespace
}  // namespace windowtest
