#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>
#include <ostream>
#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "tests/support/case_name.h"
#include "window/tests/form_fixture.h"

namespace windowtest {
namespace {

class ConsoleTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    MakeForm(imageloader::kProfile);
    Console().setFocus();
  }

  // Rows the text takes at the console's present width, laid out afresh.
  int RowsAtCurrentWidth(const QString& text) {
    QTextLayout layout(text, Console().font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal width = Console().WrapWidth();
    layout.beginLayout();
    int rows = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++rows;
    }
    layout.endLayout();
    return rows;
  }

  QString LineOfRows(double rows) {
    const qreal width = Console().WrapWidth();
    const int per_row =
        static_cast<int>(width / QFontMetricsF(Console().font()).horizontalAdvance('x'));
    return QString(static_cast<qsizetype>(per_row * rows), QLatin1Char('x'));
  }
};

struct Stroke {
  Qt::Key key;
  QString text;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct KeyCase {
  const char* name;
  std::vector<Stroke> strokes;
  std::string sent;
  QString console;

  friend void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }
};

class KeystrokeTest : public ConsoleTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeystrokeTest, SendsAndShowsIt) {
  for (const Stroke& stroke : GetParam().strokes) {
    QTest::sendKeyEvent(QTest::Click, &Console(), stroke.key, stroke.text, stroke.modifiers);
  }
  const QString console = Console().PlainText();
  // A last character of known value shows that nothing more went out before it.
  Console().setFocus();
  QTest::sendKeyEvent(QTest::Click, &Console(), Qt::Key_NumberSign, QStringLiteral("#"),
                      Qt::NoModifier);

  ASSERT_TRUE(device_.WaitForReceived(GetParam().sent.size() + 1));
  EXPECT_EQ(device_.Received(), GetParam().sent + "#");
  EXPECT_EQ(console, GetParam().console);
}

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
        KeyCase{"TabSendsNothing", {{Qt::Key_Tab, "\t"}}, "", "\n"},
        KeyCase{
            "KeyWithoutCharacterSendsNothing", {{Qt::Key_Left, ""}, {Qt::Key_F5, ""}}, "", "\n"}),
    testsupport::CaseName());

TEST_F(ConsoleTest, TabMovesTheFocusOn) {
  QTest::keyClick(&Console(), Qt::Key_Tab);
  ASSERT_NE(form_->focusWidget(), nullptr);
  EXPECT_EQ(form_->focusWidget()->objectName(), "Fopen");
}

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
  ASSERT_TRUE(WaitFor([&] { return Console().PlainText().contains(QLatin1String("ok")); }));
  EXPECT_EQ(Console().PlainText(), QStringLiteral("\n한글 ok\n"));
}

TEST_F(ConsoleTest, LinesGoAfterTheLastLineTheWayAMemoAddsThem) {
  // Each chunk's lines enter the text when the chunk's repaint comes.
  form_->AppendConsoleLine("first");
  form_->RepaintConsole();
  EXPECT_EQ(Console().PlainText(), "\nfirst\n");

  form_->ClearConsole();
  form_->AppendConsoleLine("a");
  form_->AppendConsoleLine("b");
  form_->RepaintConsole();
  EXPECT_EQ(Console().PlainText(), "a\nb\n");

  // Typed text without Enter holds the last row, so lines follow it; an empty
  // line keeps its row.
  QTest::keyClicks(&Console(), "ty");
  form_->AppendConsoleLine("c");
  form_->AppendConsoleLine("");
  form_->AppendConsoleLine("d");
  form_->RepaintConsole();
  EXPECT_EQ(Console().PlainText(), "a\nb\nty\nc\n\nd");
}

TEST_F(ConsoleTest, ClearingDropsLinesNotYetShown) {
  form_->AppendConsoleLine("old");
  form_->ClearConsole();
  form_->AppendConsoleLine("new");
  form_->RepaintConsole();
  EXPECT_EQ(Console().PlainText(), "new\n");
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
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
  QCoreApplication::processEvents();
  PaintCounter counter(*Console().viewport());
  for (int i = 0; i < 60; ++i) form_->AppendConsoleLine("line " + std::to_string(i));
  EXPECT_EQ(counter.paints, 0);  // adding lines alone waits for the loop

  form_->RepaintConsole();
  EXPECT_GE(counter.paints, 1);
  // The view follows the newest line, with the caret after it.
  QScrollBar& bar = *Console().verticalScrollBar();
  EXPECT_EQ(bar.value(), bar.maximum());
  EXPECT_TRUE(Console().CaretAtEnd());

  const int paints = counter.paints;
  form_->RepaintConsole();  // nothing changed since: nothing to paint
  EXPECT_EQ(counter.paints, paints);
}

// What a widget shows on screen: the window's pixels as painted so far, where
// a fresh grab would paint the widget whole.
QImage OnScreen(QWidget& widget) {
  const QPoint at = widget.mapTo(widget.window(), QPoint(0, 0));
  return widget.screen()
      ->grabWindow(widget.window()->winId(), at.x(), at.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

TEST_F(ConsoleTest, ChunkByChunkPaintsShowWhatAWholePaintShows) {
  ASSERT_TRUE(WaitFor([&] { return form_->isVisible(); }));
  // No caret in the picture: it blinks.
  Button("Quit").setFocus();
  QCoreApplication::processEvents();
  const std::string wrapping = LineOfRows(1.5).toStdString();
  for (int chunk = 0; chunk < 40; ++chunk) {
    for (int line = 0; line < 1 + chunk % 4; ++line) {
      form_->AppendConsoleLine("chunk " + std::to_string(chunk) + " line " + std::to_string(line));
    }
    if (chunk % 7 == 3) form_->AppendConsoleLine(wrapping);
    form_->RepaintConsole();
  }
  const QImage painted = OnScreen(Console());
  const QImage whole = Console().grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(painted.size(), whole.size());
  EXPECT_TRUE(painted == whole) << "rows painted per chunk differ from a whole paint";
}

TEST_F(ConsoleTest, CountsDisplayedRowsWithoutAnEmptyLastRow) {
  EXPECT_EQ(form_->ConsoleLineCount(), 1);  // the one empty line it starts with
  form_->ClearConsole();
  EXPECT_EQ(form_->ConsoleLineCount(), 0);
  form_->AppendConsoleLine("short");
  EXPECT_EQ(form_->ConsoleLineCount(), 1);

  const QString long_line = LineOfRows(2.5);
  form_->AppendConsoleLine(long_line.toStdString());
  EXPECT_EQ(form_->ConsoleLineCount(), 1 + 3);

  QTest::keyClicks(&Console(), "x");
  EXPECT_EQ(form_->ConsoleLineCount(), 1 + 3 + 1);

  // What the operator types counts as soon as it is in, and lines after it.
  QTest::keyClick(&Console(), Qt::Key_Return);
  QTest::keyClicks(&Console(), long_line);
  EXPECT_EQ(form_->ConsoleLineCount(), 1 + 3 + 1 + 3);
  form_->AppendConsoleLine("after");
  EXPECT_EQ(form_->ConsoleLineCount(), 1 + 3 + 1 + 3 + 1);
}

TEST_F(ConsoleTest, CountIsRightRightAfterAResize) {
  const QString long_line = LineOfRows(2.5);
  form_->ClearConsole();
  for (int i = 0; i < 60; ++i) form_->AppendConsoleLine(long_line.toStdString());
  ASSERT_EQ(form_->ConsoleLineCount(), 60 * RowsAtCurrentWidth(long_line));

  Console().resize(Console().width() / 2, Console().height());
  const int rows_now = RowsAtCurrentWidth(long_line);
  ASSERT_GT(rows_now, 3);
  EXPECT_EQ(form_->ConsoleLineCount(), 60 * rows_now);
}

struct CapCase {
  const char* name;
  int extra_lines;  // beyond those that keep the console within 500 rows
  bool cleared;

  friend void PrintTo(const CapCase& row, std::ostream* out) { *out << row.name; }
};

class ConsoleCapTest : public ConsoleTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(ConsoleCapTest, CapCountsWrappedRows) {
  const QString long_line = LineOfRows(7.5);
  const int rows_per_line = RowsAtCurrentWidth(long_line);
  ASSERT_EQ(rows_per_line, 8);
  // The console starts with one empty line.
  const int lines = (500 - 1) / rows_per_line + GetParam().extra_lines;
  std::string chunk;
  for (int i = 0; i < lines; ++i) chunk += long_line.toStdString() + "\r";
  device_.Write(chunk);

  const int rows_if_kept = 1 + lines * rows_per_line;
  // Mid-way the count only grows; it is 0 only once the cap has struck.
  ASSERT_TRUE(WaitFor(
      [&] { return form_->ConsoleLineCount() == rows_if_kept || form_->ConsoleLineCount() == 0; }));
  EXPECT_EQ(form_->ConsoleLineCount(), GetParam().cleared ? 0 : rows_if_kept);
}

INSTANTIATE_TEST_SUITE_P(Window, ConsoleCapTest,
                         ::testing::Values(CapCase{"AtMostFiveHundredRowsKept", 0, false},
                                           CapCase{"PastFiveHundredRowsCleared", 1, true}),
                         testsupport::CaseName());

}  // namespace
}  // namespace windowtest
