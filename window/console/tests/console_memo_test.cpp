#include "window/console/console_memo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"
#include "window/form_fonts.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;
using window::TConsoleMemo;

constexpr int kWaitMs = 10000;
// The console's size in both programs' windows.
constexpr QSize kConsoleSize(647, 349);

// The console on its own, as the programs' window holds it: at its size
// there, in the window's font, starting with the form's one empty line and
// focused. What the operator types is taken down as it would go to the
// device.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.setFont(window::WindowFont());
    window_.resize(kConsoleSize);
    console_ = new TConsoleMemo(&window_);
    console_->setGeometry(QRect(QPoint(0, 0), kConsoleSize));
    console_->SetPlainText(QStringLiteral("\n"));
    QObject::connect(console_, &TConsoleMemo::CharactersTyped, console_,
                     [this](const QString& characters) { typed_ += characters; });
    window_.show();
    QApplication::setActiveWindow(&window_);
    console_->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    ASSERT_TRUE(console_->hasFocus());
  }

  TConsoleMemo& Console() { return *console_; }

  // A device line, as the receive handler hands it on.
  void Add(const std::string& line) { console_->AddLine(QString::fromStdString(line)); }
  // The chunk's lines shown and painted at once, as the receive handler asks
  // after each chunk.
  void Repaint() {
    console_->ShowAddedLines();
    QCoreApplication::sendPostedEvents(&window_, QEvent::UpdateRequest);
  }

  // Processes events until the condition holds.
  static bool WaitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kWaitMs);
  }

  // A line of one letter that takes `rows` rows at the console's width.
  QString LineOfRows(double rows) {
    const qreal width = Console().WrapWidth();
    const int per_row =
        static_cast<int>(width / QFontMetricsF(Console().font()).horizontalAdvance('x'));
    return QString(static_cast<qsizetype>(per_row * rows), QLatin1Char('x'));
  }

  QWidget window_;
  TConsoleMemo* console_ = nullptr;  // window_'s
  QString typed_;
};

struct Stroke {
  Qt::Key key;
  QString text;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

TEST_F(ConsoleTest, LinesGoAfterTheLastLineTheWayAMemoAddsThem) {
  // Each chunk's lines enter the text when the chunk's repaint comes.
  Add("first");
  Repaint();
  EXPECT_EQ(Console().PlainText(), "\nfirst\n");

  Console().ClearLines();
  Add("a");
  Add("b");
  Repaint();
  EXPECT_EQ(Console().PlainText(), "a\nb\n");

  // Typed text without Enter holds the last row, so lines follow it; an empty
  // line keeps its row.
  QTest::keyClicks(&Console(), "ty");
  Add("c");
  Add("");
  Add("d");
  Repaint();
  EXPECT_EQ(Console().PlainText(), "a\nb\nty\nc\n\nd");
}

TEST_F(ConsoleTest, ClearingDropsLinesNotYetShown) {
  Add("old");
  Console().ClearLines();
  Add("new");
  Repaint();
  EXPECT_EQ(Console().PlainText(), "new\n");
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

// What a fresh paint of the whole widget shows.
QImage WholePaint(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(ConsoleTest, ChunkByChunkPaintsShowWhatAWholePaintShows) {
  // No caret in the picture: it blinks.
  Console().clearFocus();
  QCoreApplication::processEvents();
  const std::string wrapping = LineOfRows(1.5).toStdString();
  for (int chunk = 0; chunk < 40; ++chunk) {
    for (int line = 0; line < 1 + chunk % 4; ++line) {
      Add("chunk " + std::to_string(chunk) + " line " + std::to_string(line));
    }
    if (chunk % 7 == 3) Add(wrapping);
    Repaint();
  }
  const QImage painted = OnScreen(Console());
  const QImage whole = Console().grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(painted.size(), whole.size());
  EXPECT_TRUE(painted == whole) << "rows painted per chunk differ from a whole paint";
}

TEST_F(ConsoleTest, CountsDisplayedRowsWithoutAnEmptyLastRow) {
  EXPECT_EQ(Console().DisplayedRows(), 1);  // the one empty line it starts with
  Console().ClearLines();
  EXPECT_EQ(Console().DisplayedRows(), 0);
  Add("short");
  EXPECT_EQ(Console().DisplayedRows(), 1);

  const QString long_line = LineOfRows(2.5);
  Add(long_line.toStdString());
  EXPECT_EQ(Console().DisplayedRows(), 1 + 3);

  QTest::keyClicks(&Console(), "x");
  EXPECT_EQ(Console().DisplayedRows(), 1 + 3 + 1);

  // What the operator types counts as soon as it is in, and lines after it.
  QTest::keyClick(&Console(), Qt::Key_Return);
  QTest::keyClicks(&Console(), long_line);
  EXPECT_EQ(Console().DisplayedRows(), 1 + 3 + 1 + 3);
  Add("after");
  EXPECT_EQ(Console().DisplayedRows(), 1 + 3 + 1 + 3 + 1);
}

// The rows every line of the console takes, as its own layout holds them.
std::vector<int> RowsOfEachLine(const TConsoleMemo& console, int lines) {
  std::vector<int> rows;
  for (int line = 0; line < lines; ++line) rows.push_back(console.Rows().Layout(line).lineCount());
  return rows;
}

TEST_F(ConsoleTest, CountIsRightRightAfterAResize) {
  const QString long_line = LineOfRows(2.5);
  Console().ClearLines();
  for (int i = 0; i < 60; ++i) Add(long_line.toStdString());
  ASSERT_EQ(Console().DisplayedRows(), 60 * 3);
  ASSERT_EQ(RowsOfEachLine(Console(), 60), std::vector<int>(60, 3));

  Console().resize(Console().width() / 2, Console().height());
  const int rows_now = Console().Rows().Layout(0).lineCount();
  ASSERT_GT(rows_now, 3);
  EXPECT_EQ(RowsOfEachLine(Console(), 60), std::vector<int>(60, rows_now));
  EXPECT_EQ(Console().DisplayedRows(), 60 * rows_now);
}

// The caret's rectangle as the input method is told it, in the console's
// coordinates: where the operator sees the caret.
QRect CaretRectangle(TConsoleMemo& console) {
  return console.inputMethodQuery(Qt::ImCursorRectangle).toRect();
}

void Press(TConsoleMemo& console, const std::vector<Stroke>& strokes) {
  for (const Stroke& stroke : strokes) {
    QTest::sendKeyEvent(QTest::Click, &console, stroke.key, stroke.text, stroke.modifiers);
  }
}

// Types the one character whose place and bytes the tests look for.
void TypeMarker(TConsoleMemo& console) {
  QTest::sendKeyEvent(QTest::Click, &console, Qt::Key_NumberSign, QStringLiteral("#"),
                      Qt::NoModifier);
}

const Stroke kLeft{Qt::Key_Left, ""};
const Stroke kRight{Qt::Key_Right, ""};
const Stroke kUp{Qt::Key_Up, ""};
const Stroke kDown{Qt::Key_Down, ""};
const Stroke kHome{Qt::Key_Home, ""};
const Stroke kEnd{Qt::Key_End, ""};
const Stroke kTextStart{Qt::Key_Home, "", Qt::ControlModifier};
const Stroke kTextEnd{Qt::Key_End, "", Qt::ControlModifier};
const Stroke kShiftLeft{Qt::Key_Left, "", Qt::ShiftModifier};
const Stroke kShiftRight{Qt::Key_Right, "", Qt::ShiftModifier};
const Stroke kShiftUp{Qt::Key_Up, "", Qt::ShiftModifier};
const Stroke kShiftDown{Qt::Key_Down, "", Qt::ShiftModifier};
const Stroke kShiftHome{Qt::Key_Home, "", Qt::ShiftModifier};
const Stroke kShiftEnd{Qt::Key_End, "", Qt::ShiftModifier};
const Stroke kShiftTextEnd{Qt::Key_End, "", Qt::ShiftModifier | Qt::ControlModifier};

// Three lines of one letter set, so that a column has the same x on each.
const QString kThreeLines = QStringLiteral("abcd\nab\nabcd");

struct MoveCase {
  const char* name;
  std::vector<Stroke> strokes;  // from the start of kThreeLines
  QString selected;
  QString after_typing;  // once a character is typed at the caret
};

class ConsoleCaretMoveTest : public ConsoleTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ConsoleCaretMoveTest, TypedTextLandsWhereTheKeysMovedTheCaret) {
  Console().SetPlainText(kThreeLines);
  Press(Console(), GetParam().strokes);
  EXPECT_EQ(Console().SelectedText(), GetParam().selected);
  TypeMarker(Console());
  EXPECT_EQ(Console().PlainText(), GetParam().after_typing);
  // Moving types nothing; only the typed character goes out.
  EXPECT_EQ(typed_, "#");
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleCaretMoveTest,
    ::testing::Values(
        MoveCase{"RightGoesOverALineEnd", {kEnd, kRight}, "", "abcd\n#ab\nabcd"},
        MoveCase{"LeftGoesOverALineEnd", {kDown, kHome, kLeft}, "", "abcd#\nab\nabcd"},
        MoveCase{"DownKeepsTheColumnPastAShortLine",
                 {kRight, kRight, kRight, kDown, kDown},
                 "",
                 "abcd\nab\nabc#d"},
        MoveCase{"DownStopsAtTheEndOfAShortLine",
                 {kRight, kRight, kRight, kDown},
                 "",
                 "abcd\nab#\nabcd"},
        MoveCase{"UpKeepsTheColumnPastAShortLine", {kTextEnd, kUp, kUp}, "", "abcd#\nab\nabcd"},
        MoveCase{"CtrlEndGoesToTheEnd", {kTextEnd}, "", "abcd\nab\nabcd#"},
        MoveCase{"CtrlHomeGoesToTheStart", {kTextEnd, kTextStart}, "", "#abcd\nab\nabcd"},
        MoveCase{"LeftEndsASelectionAtItsStart",
                 {kRight, kShiftRight, kShiftRight, kLeft},
                 "",
                 "a#bcd\nab\nabcd"},
        MoveCase{"RightEndsASelectionAtItsEnd",
                 {kRight, kShiftRight, kShiftRight, kRight},
                 "",
                 "abc#d\nab\nabcd"},
        MoveCase{"ShiftRightSelectsOverALineEnd",
                 {kEnd, kShiftRight, kShiftRight},
                 "\na",
                 "abcd#b\nabcd"},
        MoveCase{"ShiftLeftSelectsBack", {kEnd, kShiftLeft, kShiftLeft}, "cd", "ab#\nab\nabcd"},
        MoveCase{"ShiftDownSelectsToTheSameColumn",
                 {kRight, kShiftDown, kShiftDown},
                 "bcd\nab\na",
                 "a#bcd"},
        MoveCase{"ShiftUpSelectsFromTheEnd", {kTextEnd, kShiftUp}, "\nabcd", "abcd\nab#"},
        MoveCase{"ShiftEndSelectsToTheLineEnd", {kDown, kShiftEnd}, "ab", "abcd\n#\nabcd"},
        MoveCase{"ShiftHomeSelectsToTheLineStart", {kTextEnd, kShiftHome}, "abcd", "abcd\nab\n#"},
        MoveCase{"CtrlShiftEndSelectsToTheEnd", {kDown, kShiftTextEnd}, "ab\nabcd", "abcd\n#"}),
    testsupport::CaseName());

struct CharacterCase {
  const char* name;
  QString text;                 // the console's text, the caret at its start
  std::vector<Stroke> strokes;  // then these
  QString sent;                 // typed before the marker typed last
  QString selected;
  QString after_typing;
};

class ConsoleCharacterTest : public ConsoleTest,
                             public ::testing::WithParamInterface<CharacterCase> {};

// A character as the operator sees it is one step of the caret and one
// Backspace or Delete, however many UTF-16 units or code points it takes.
TEST_P(ConsoleCharacterTest, CaretAndErasingGoByWholeCharacters) {
  Console().SetPlainText(GetParam().text);
  Press(Console(), GetParam().strokes);
  EXPECT_EQ(Console().SelectedText(), GetParam().selected);
  TypeMarker(Console());
  EXPECT_EQ(Console().PlainText(), GetParam().after_typing);
  EXPECT_EQ(typed_, GetParam().sent + "#");
}

const Stroke kBackspace{Qt::Key_Backspace, "\b"};
const Stroke kDelete{Qt::Key_Delete, "\x7f"};

INSTANTIATE_TEST_SUITE_P(Window, ConsoleCharacterTest,
                         ::testing::Values(CharacterCase{"RightStepsOverAnEmoji",
                                                         QStringLiteral("😀b"),
                                                         {kRight},
                                                         "",
                                                         "",
                                                         QStringLiteral("😀#b")},
                                           CharacterCase{"LeftStepsOverAnEmoji",
                                                         QStringLiteral("a😀"),
                                                         {kEnd, kLeft},
                                                         "",
                                                         "",
                                                         QStringLiteral("a#😀")},
                                           CharacterCase{"BackspaceErasesAWholeEmoji",
                                                         QStringLiteral("a😀"),
                                                         {kEnd, kBackspace},
                                                         "\b",
                                                         "",
                                                         QStringLiteral("a#")},
                                           CharacterCase{"DeleteErasesALetterWithItsAccent",
                                                         QStringLiteral("e\u0301x"),
                                                         {kDelete},
                                                         "",
                                                         "",
                                                         QStringLiteral("#x")},
                                           CharacterCase{"ShiftRightSelectsAWholeFlag",
                                                         QStringLiteral("🇰🇷x"),
                                                         {kShiftRight},
                                                         "",
                                                         QStringLiteral("🇰🇷"),
                                                         QStringLiteral("#x")},
                                           CharacterCase{"ShiftLeftSelectsAWholeEmojiSequence",
                                                         QStringLiteral("a👩\u200D💻"),
                                                         {kEnd, kShiftLeft},
                                                         "",
                                                         QStringLiteral("👩\u200D💻"),
                                                         QStringLiteral("a#")},
                                           CharacterCase{"HangulInJamoIsOneCharacter",
                                                         QStringLiteral("\u1112\u1161\u11ABx"),
                                                         {kRight},
                                                         "",
                                                         "",
                                                         QStringLiteral("\u1112\u1161\u11AB#x")}),
                         testsupport::CaseName());

struct WrapMoveCase {
  const char* name;
  std::vector<Stroke> strokes;  // from the start of a line, a wrapped one, a line
  int display_row;              // where the caret then shows, 0 the first row
  // Where the typed character lands: its line, and in the line the row and
  // the column in that row (-1 before the row's last character).
  int line;
  int row_in_line;
  int column_in_row;
};

class ConsoleWrappedCaretMoveTest : public ConsoleTest,
                                    public ::testing::WithParamInterface<WrapMoveCase> {};

TEST_P(ConsoleWrappedCaretMoveTest, CaretMovesByDisplayRow) {
  // One letter throughout, so that every column has the same x on every row.
  const QString wrapped = LineOfRows(2.5);
  const int per_row = static_cast<int>(LineOfRows(1).size());
  Console().SetPlainText("xxx\n" + wrapped + "\nxxx");
  ASSERT_EQ(Console().Rows().RowsOf(1), 3);
  const QRect start = CaretRectangle(Console());

  Press(Console(), GetParam().strokes);
  const QRect caret = CaretRectangle(Console());
  EXPECT_EQ(caret.top(), start.top() + GetParam().display_row * Console().RowHeight());
  EXPECT_TRUE(Console().rect().contains(caret));

  TypeMarker(Console());
  const QStringList lines = Console().PlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3);
  const int column = GetParam().column_in_row < 0
                         ? (GetParam().row_in_line + 1) * per_row + GetParam().column_in_row
                         : GetParam().row_in_line * per_row + GetParam().column_in_row;
  EXPECT_EQ(lines[GetParam().line].indexOf(QLatin1Char('#')), column)
      << lines[GetParam().line].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleWrappedCaretMoveTest,
    ::testing::Values(
        WrapMoveCase{"DownEntersAWrappedLineAtItsColumn", {kRight, kDown}, 1, 1, 0, 1},
        WrapMoveCase{"DownGoesRowByRowInsideAWrappedLine", {kRight, kDown, kDown}, 2, 1, 1, 1},
        WrapMoveCase{"DownLeavesAWrappedLineAtItsColumn",
                     {kRight, kRight, kDown, kDown, kDown, kDown},
                     4,
                     2,
                     0,
                     2},
        WrapMoveCase{"UpEntersTheLastRowOfAWrappedLine", {kTextEnd, kUp}, 3, 1, 2, 3},
        WrapMoveCase{"UpGoesRowByRowInsideAWrappedLine", {kTextEnd, kUp, kUp}, 2, 1, 1, 3},
        WrapMoveCase{
            "UpAndDownKeepTheColumnPastAShortRow", {kDown, kDown, kEnd, kDown, kUp}, 2, 1, 1, -1},
        WrapMoveCase{
            "HomeGoesToTheStartOfAWrappedRow", {kDown, kDown, kRight, kRight, kHome}, 2, 1, 1, 0},
        WrapMoveCase{"EndStaysOnAWrappedRow", {kDown, kDown, kEnd}, 2, 1, 1, -1},
        WrapMoveCase{
            "LeftAtARowStartGoesToTheRowAbove", {kDown, kDown, kHome, kLeft}, 1, 1, 0, -1}),
    testsupport::CaseName());

// The mouse over kThreeLines. At() is the viewport point just right of a
// character boundary, `line` and `column` as the operator sees them; a line
// below the text or kPastTheEnd are there too.
class ConsoleMouseTest : public ConsoleTest {
 public:
  static constexpr int kPastTheEnd = 1000;

 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    Console().SetPlainText(kThreeLines);
    // The caret's place at the very start: the text's left edge and top row.
    origin_ = CaretRectangle(Console()).center();
    origin_.setY(CaretRectangle(Console()).top());
  }

  QPoint At(int line, int column) {
    const QStringList lines = kThreeLines.split(QLatin1Char('\n'));
    const QString& text = lines[std::min(line, static_cast<int>(lines.size()) - 1)];
    const QFontMetricsF metrics(Console().font());
    const int x =
        column == kPastTheEnd
            ? Console().viewport()->width() - 2
            : origin_.x() + static_cast<int>(metrics.horizontalAdvance(text.left(column))) + 1;
    const QPoint in_console(x,
                            origin_.y() + line * Console().RowHeight() + Console().RowHeight() / 2);
    return Console().viewport()->mapFrom(&Console(), in_console);
  }

  QPoint origin_;
};

struct ClickCase {
  const char* name;
  int line;
  int column;
  QString after_typing;
};

class ConsoleClickTest : public ConsoleMouseTest,
                         public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ConsoleClickTest, PutsTheCaretUnderThePointer) {
  Press(Console(), {kTextEnd});
  QTest::mouseClick(Console().viewport(), Qt::LeftButton, Qt::NoModifier,
                    At(GetParam().line, GetParam().column));
  EXPECT_EQ(Console().SelectedText(), "");
  TypeMarker(Console());
  EXPECT_EQ(Console().PlainText(), GetParam().after_typing);
}

INSTANTIATE_TEST_SUITE_P(Window, ConsoleClickTest,
                         ::testing::Values(ClickCase{"InsideALine", 1, 1, "abcd\na#b\nabcd"},
                                           ClickCase{"AtALineStart", 2, 0, "abcd\nab\n#abcd"},
                                           ClickCase{"RightOfALine", 1,
                                                     ConsoleMouseTest::kPastTheEnd,
                                                     "abcd\nab#\nabcd"},
                                           ClickCase{"BelowTheText", 6, 2, "abcd\nab\nab#cd"}),
                         testsupport::CaseName());

struct DragCase {
  const char* name;
  int from_line, from_column, to_line, to_column;
  QString selected;
};

class ConsoleDragTest : public ConsoleMouseTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(ConsoleDragTest, SelectsFromPressToRelease) {
  const DragCase& drag = GetParam();
  QWidget& view = *Console().viewport();
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, At(drag.from_line, drag.from_column));
  // Through the rows between, as a hand moves.
  QTest::mouseMove(&view, At((drag.from_line + drag.to_line) / 2, 1));
  QTest::mouseMove(&view, At(drag.to_line, drag.to_column));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, At(drag.to_line, drag.to_column));
  EXPECT_EQ(Console().SelectedText(), drag.selected);
}

INSTANTIATE_TEST_SUITE_P(Window, ConsoleDragTest,
                         ::testing::Values(DragCase{"WithinALine", 0, 1, 0, 3, "bc"},
                                           DragCase{"DownOverLines", 0, 1, 2, 2, "bcd\nab\nab"},
                                           DragCase{"UpOverLines", 2, 2, 0, 1, "bcd\nab\nab"}),
                         testsupport::CaseName());

struct WordCase {
  const char* name;
  int column;  // in "run 0x1F_ab ok"
  QString word;
};

class ConsoleDoubleClickTest : public ConsoleTest,
                               public ::testing::WithParamInterface<WordCase> {};

TEST_P(ConsoleDoubleClickTest, SelectsTheWord) {
  const QString line = QStringLiteral("run 0x1F_ab ok");
  Console().SetPlainText(line);
  const QRect start = CaretRectangle(Console());
  const int x =
      start.center().x() +
      static_cast<int>(
          QFontMetricsF(Console().font()).horizontalAdvance(line.left(GetParam().column))) +
      1;
  const QPoint at = Console().viewport()->mapFrom(&Console(), QPoint(x, start.center().y()));
  QTest::mouseDClick(Console().viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(Console().SelectedText(), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Window, ConsoleDoubleClickTest,
                         ::testing::Values(WordCase{"InsideAWord", 6, "0x1F_ab"},
                                           WordCase{"AtAWordsFirstCharacter", 4, "0x1F_ab"},
                                           WordCase{"FirstWord", 1, "run"},
                                           WordCase{"LastWord", 13, "ok"}),
                         testsupport::CaseName());

// A press, a release and the double click that is the second press, the
// button still held after it.
void DoubleClickAndHold(QWidget& view, const QPoint& at) {
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at);
  QMouseEvent second(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &second);
}

// Moves the pointer with the left button held.
void DragTo(QWidget& view, const QPoint& to) {
  QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &move);
}

struct MultiClickCase {
  const char* name;
  int clicks;  // 2 or 3
  int from_line, from_column;
  int to_line, to_column;  // where the held button is dragged to
  QString selected;
};

class ConsoleMultiClickTest : public ConsoleMouseTest,
                              public ::testing::WithParamInterface<MultiClickCase> {};

// A double click takes a word, a triple click the line with its line end,
// and a drag with the button still held goes on by whole words or lines.
TEST_P(ConsoleMultiClickTest, SelectsByWordsOrLines) {
  const MultiClickCase& row = GetParam();
  QWidget& view = *Console().viewport();
  const QPoint from = At(row.from_line, row.from_column);
  DoubleClickAndHold(view, from);
  if (row.clicks == 3) {
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
  }
  const QPoint to = At(row.to_line, row.to_column);
  DragTo(view, to);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(Console().SelectedText(), row.selected);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleMultiClickTest,
    ::testing::Values(MultiClickCase{"TripleClickTakesTheFirstLine", 3, 0, 1, 0, 1, "abcd\n"},
                      MultiClickCase{"TripleClickTakesAMiddleLine", 3, 1, 1, 1, 1, "ab\n"},
                      MultiClickCase{"TripleClickTakesTheLastLine", 3, 2, 2, 2, 2, "abcd"},
                      MultiClickCase{"TripleClickThenDownByLines", 3, 0, 1, 1, 1, "abcd\nab\n"},
                      MultiClickCase{"TripleClickThenUpByLines", 3, 2, 1, 1, 0, "ab\nabcd"},
                      MultiClickCase{"DoubleClickThenDownByWords", 2, 0, 1, 1, 1, "abcd\nab"},
                      MultiClickCase{"DoubleClickThenUpByWords", 2, 2, 1, 0, 2, "abcd\nab\nabcd"}),
    testsupport::CaseName());

TEST_F(ConsoleMouseTest, AThirdClickAfterTheDoubleClickTimeIsAClick) {
  QStyleHints& hints = *QGuiApplication::styleHints();
  const int interval = hints.mouseDoubleClickInterval();
  hints.setMouseDoubleClickInterval(50);
  QWidget& view = *Console().viewport();
  const QPoint at = At(1, 1);
  DoubleClickAndHold(view, at);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(Console().SelectedText(), "ab");
  QTest::qWait(100);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
  hints.setMouseDoubleClickInterval(interval);
  EXPECT_EQ(Console().SelectedText(), "");
}

const Stroke kCopy{Qt::Key_C, "\x03", Qt::ControlModifier};
const Stroke kPaste{Qt::Key_V, "\x16", Qt::ControlModifier};
const Stroke kSelectAll{Qt::Key_A, "\x01", Qt::ControlModifier};

struct ClipboardCase {
  const char* name;
  QString clipboard_before;
  std::vector<Stroke> strokes;
  QString sent;  // typed
  QString console;
  QString clipboard_after;
};

class ConsoleClipboardTest : public ConsoleTest,
                             public ::testing::WithParamInterface<ClipboardCase> {};

TEST_P(ConsoleClipboardTest, SendsTheControlCodeAndEditsAsAnEditorDoes) {
  QGuiApplication::clipboard()->setText(GetParam().clipboard_before);
  Press(Console(), GetParam().strokes);
  const QString console = Console().PlainText();
  const QString clipboard = QGuiApplication::clipboard()->text();
  TypeMarker(Console());

  EXPECT_EQ(typed_, GetParam().sent + "#");
  EXPECT_EQ(console, GetParam().console);
  EXPECT_EQ(clipboard, GetParam().clipboard_after);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleClipboardTest,
    ::testing::Values(
        ClipboardCase{"CtrlCCopiesTheSelection",
                      "old",
                      {{Qt::Key_A, "a"}, {Qt::Key_B, "b"}, kShiftLeft, kCopy},
                      "ab\x03",
                      "ab\n",
                      "b"},
        ClipboardCase{"CtrlCWithoutASelectionKeepsTheClipboard",
                      "old",
                      {{Qt::Key_A, "a"}, kCopy},
                      "a\x03",
                      "a\n",
                      "old"},
        ClipboardCase{"CtrlVInsertsAtTheCaret",
                      "XY",
                      {{Qt::Key_A, "a"}, {Qt::Key_B, "b"}, kLeft, kPaste},
                      "ab\x16",
                      "aXYb\n",
                      "XY"},
        ClipboardCase{"PastedCrLfIsANewLine", "1\r\n2", {kPaste}, "\x16", "1\n2\n", "1\r\n2"},
        ClipboardCase{"PastedCrIsANewLine", "1\r2\r", {kPaste}, "\x16", "1\n2\n\n", "1\r2\r"},
        ClipboardCase{"PasteReplacesTheSelection",
                      "Z",
                      {{Qt::Key_A, "a"}, {Qt::Key_B, "b"}, kShiftLeft, kShiftLeft, kPaste},
                      "ab\x16",
                      "Z\n",
                      "Z"},
        ClipboardCase{
            "CtrlASelectsEverything",
            "",
            {{Qt::Key_A, "a"}, {Qt::Key_Return, "\r"}, {Qt::Key_B, "b"}, kSelectAll, kCopy},
            "a\rb\x01\x03",
            "a\nb\n",
            "a\nb\n"}),
    testsupport::CaseName());

TEST_F(ConsoleTest, PreeditShowsNothingInTheTextAndSendsNothingUntilCommitted) {
  QInputMethodEvent composing(QStringLiteral("ㅎ"), {});
  QCoreApplication::sendEvent(&Console(), &composing);
  EXPECT_EQ(Console().PlainText(), "\n");

  QInputMethodEvent committed;
  committed.setCommitString(QStringLiteral("한"));
  QCoreApplication::sendEvent(&Console(), &committed);
  EXPECT_EQ(Console().PlainText(), QStringLiteral("한\n"));

  TypeMarker(Console());
  EXPECT_EQ(typed_, QStringLiteral("한#"));
}

TEST_F(ConsoleTest, InputMethodIsToldWhereTheCaretIs) {
  const QRect before = CaretRectangle(Console());
  EXPECT_TRUE(Console().rect().contains(before)) << before.x() << "," << before.y();
  QTest::keyClicks(&Console(), "ab");
  const QRect after = CaretRectangle(Console());
  EXPECT_TRUE(Console().rect().contains(after));
  EXPECT_GT(after.x(), before.x());
  EXPECT_EQ(after.y(), before.y());

  // The candidate window follows a preedit too.
  QInputMethodEvent composing(QStringLiteral("ㅎ"), {});
  QCoreApplication::sendEvent(&Console(), &composing);
  EXPECT_GT(CaretRectangle(Console()).x(), after.x());
}

struct ComposeCase {
  const char* name;
  std::vector<std::string> lines_before;  // shown before the operator types
  QString text;                           // once the next line has come
};

class ConsoleComposeThenLinesTest : public ConsoleTest,
                                    public ::testing::WithParamInterface<ComposeCase> {};

// Lines that come while the operator composes put the caret after them; the
// preedit goes with it and leaves the line it was on.
TEST_P(ConsoleComposeThenLinesTest, PreeditGoesWithTheCaretToTheNewestLine) {
  const QRect line_start = CaretRectangle(Console());
  for (const std::string& line : GetParam().lines_before) Add(line);
  Repaint();
  QTest::keyClicks(&Console(), "ty");
  const QRect after_typed = CaretRectangle(Console());
  QInputMethodEvent composing(QStringLiteral("ㅎ"), {});
  QCoreApplication::sendEvent(&Console(), &composing);

  Add("newest");
  Repaint();
  ASSERT_EQ(Console().PlainText(), GetParam().text);
  // The caret shows after the preedit, on the last row.
  const QRect caret = CaretRectangle(Console());
  const auto last_line = GetParam().text.count(QLatin1Char('\n'));
  EXPECT_EQ(caret.top(), line_start.top() + last_line * Console().RowHeight());
  EXPECT_GT(caret.x(), line_start.x());
  // Nothing shows after the typed text any more.
  const QImage shown = WholePaint(Console());
  const QString base = Console().palette().base().color().name();
  for (int x = after_typed.right() + 1; x < after_typed.right() + 3 * Console().RowHeight(); ++x) {
    for (int y = after_typed.top(); y < after_typed.bottom(); ++y) {
      ASSERT_EQ(shown.pixelColor(x, y).name(), base) << "at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Window, ConsoleComposeThenLinesTest,
                         ::testing::Values(ComposeCase{"AboveTheEmptyLastLine", {}, "ty\nnewest\n"},
                                           ComposeCase{
                                               "OnTheLastLine", {"first"}, "\nfirst\nty\nnewest"}),
                         testsupport::CaseName());

// Sets the caret steady for a test and the blink back after it.
class SteadyCaret {
 public:
  SteadyCaret() : flash_time_(QApplication::cursorFlashTime()) {
    QApplication::setCursorFlashTime(0);
  }
  ~SteadyCaret() { QApplication::setCursorFlashTime(flash_time_); }
  SteadyCaret(const SteadyCaret&) = delete;
  SteadyCaret& operator=(const SteadyCaret&) = delete;

 private:
  int flash_time_;
};

TEST_F(ConsoleTest, ChunkByChunkPaintsWithTheCaretShowWhatAWholePaintShows) {
  const SteadyCaret steady;
  ASSERT_TRUE(WaitFor([&] { return Console().hasFocus(); }));
  QCoreApplication::processEvents();
  const std::string wrapping = LineOfRows(1.5).toStdString();
  for (int chunk = 0; chunk < 40; ++chunk) {
    if (chunk % 5 == 2) {
      // The operator types; the caret sits on the typed text when the next
      // lines come, and moves to the new end with them.
      QTest::keyClicks(&Console(), "ty");
      QInputMethodEvent composed;
      composed.setCommitString(QStringLiteral("한"));
      QCoreApplication::sendEvent(&Console(), &composed);
      QCoreApplication::processEvents();
    }
    for (int line = 0; line < 1 + chunk % 4; ++line) {
      // Every other line in Hangul, whose glyphs reach past the row.
      const std::string hangul = line % 2 == 1 ? "한글 " : "";
      Add(hangul + "chunk " + std::to_string(chunk) + " line " + std::to_string(line));
    }
    if (chunk % 7 == 3) Add(wrapping);
    Repaint();
    ASSERT_TRUE(Console().CaretAtEnd());
    ASSERT_TRUE(OnScreen(Console()) == WholePaint(Console()))
        << "chunk " << chunk << " painted differs from a whole paint";
  }
}

// Turns the wheel over the console's middle, up for positive steps.
void Wheel(TConsoleMemo& console, int steps) {
  const QPoint at = console.viewport()->rect().center();
  QWheelEvent wheel(at, console.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(console.viewport(), &wheel);
}

// 100 numbered lines, the view at the newest, the caret after it.
class ConsoleScrollTest : public ConsoleTest {
 protected:
  static constexpr int kLines = 100;

  void SetUp() override {
    ConsoleTest::SetUp();
    Console().ClearLines();
    for (int i = 0; i < kLines; ++i) Add("reply " + std::to_string(i));
    Repaint();
    ASSERT_EQ(Bar().value(), Bar().maximum());
    ASSERT_GT(Bar().maximum(), 2 * Bar().pageStep());
  }

  QScrollBar& Bar() { return *Console().verticalScrollBar(); }

  bool ScreenRight() {
    Repaint();
    return OnScreen(Console()) == WholePaint(Console());
  }
};

TEST_F(ConsoleScrollTest, WheelScrollsTheViewNotTheCaret) {
  const int bottom = Bar().value();
  Wheel(Console(), 1);
  EXPECT_LT(Bar().value(), bottom);
  EXPECT_TRUE(Console().CaretAtEnd());
  EXPECT_TRUE(ScreenRight());

  // Typing brings the caret's row back into view.
  TypeMarker(Console());
  EXPECT_TRUE(Console().PlainText().endsWith(QLatin1String("reply 99\n#")));
  EXPECT_EQ(Bar().value(), Bar().maximum());
}

TEST_F(ConsoleScrollTest, PageUpScrollsAPageAndTheCaretKeepsItsPlaceInView) {
  const int page = Bar().pageStep();
  const int bottom = Bar().value();
  const QRect caret = CaretRectangle(Console());
  Press(Console(), {{Qt::Key_PageUp, ""}});
  EXPECT_EQ(Bar().value(), bottom - page);
  EXPECT_EQ(CaretRectangle(Console()).top(), caret.top());
  EXPECT_TRUE(ScreenRight());

  // The caret is on the line now shown where it was, a page above the empty
  // last line.
  TypeMarker(Console());
  const QStringList lines = Console().PlainText().split(QLatin1Char('\n'));
  EXPECT_EQ(lines[kLines - page], QStringLiteral("#reply %1").arg(kLines - page));
  EXPECT_EQ(Bar().value(), bottom - page);

  Press(Console(), {{Qt::Key_PageDown, ""}});
  EXPECT_EQ(Bar().value(), bottom);
  EXPECT_EQ(CaretRectangle(Console()).top(), caret.top());
}

struct AutoscrollCase {
  const char* name;
  bool upwards;
};

class ConsoleAutoscrollTest : public ConsoleScrollTest,
                              public ::testing::WithParamInterface<AutoscrollCase> {};

// A drag held past the top or bottom edge scrolls on by itself, and the
// selection grows with the rows that come into view.
TEST_P(ConsoleAutoscrollTest, DragPastAnEdgeScrollsAndExtendsTheSelection) {
  QWidget& view = *Console().viewport();
  const int row = Console().RowHeight();
  const bool upwards = GetParam().upwards;
  if (!upwards) Bar().setValue(0);
  const QPoint from(1, upwards ? view.height() - 3 * row : 2 * row);
  const QPoint past_the_edge(1, upwards ? -3 * row : view.height() + 3 * row);
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(&view, past_the_edge);
  ASSERT_TRUE(WaitFor([&] { return Bar().value() == (upwards ? 0 : Bar().maximum()); }))
      << "the view stopped at row " << Bar().value();
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, past_the_edge);

  const QString selected = Console().SelectedText();
  EXPECT_GT(selected.count(QLatin1Char('\n')), Bar().pageStep());
  if (upwards) {
    EXPECT_TRUE(selected.startsWith(QLatin1String("reply 0\n"))) << selected.left(20).toStdString();
  } else {
    EXPECT_TRUE(selected.endsWith(QLatin1String("reply 99\n"))) << selected.right(20).toStdString();
  }
  EXPECT_TRUE(Console().PlainText().contains(selected));
  EXPECT_TRUE(ScreenRight());
}

INSTANTIATE_TEST_SUITE_P(Window, ConsoleAutoscrollTest,
                         ::testing::Values(AutoscrollCase{"PastTheTop", true},
                                           AutoscrollCase{"PastTheBottom", false}),
                         testsupport::CaseName());

struct SelectCase {
  const char* name;
  std::vector<Stroke> strokes;  // from the caret after the newest line
};

class ConsoleSelectionThenLinesTest : public ConsoleScrollTest,
                                      public ::testing::WithParamInterface<SelectCase> {};

// A selection outlives the lines that come after it, chunk after chunk: its
// rows scroll with the view and show it where it now is, and Ctrl+C still
// copies it.
TEST_P(ConsoleSelectionThenLinesTest, NewLinesKeepTheSelection) {
  Press(Console(), GetParam().strokes);
  const QString selected = Console().SelectedText();
  ASSERT_FALSE(selected.isEmpty());
  QCoreApplication::processEvents();
  for (int chunk = 0; chunk < 5; ++chunk) {
    Add("newest " + std::to_string(chunk));
    Repaint();
    EXPECT_EQ(Console().SelectedText(), selected) << "chunk " << chunk;
    EXPECT_EQ(Bar().value(), Bar().maximum()) << "chunk " << chunk;
    EXPECT_TRUE(ScreenRight()) << "chunk " << chunk;
  }
  Press(Console(), {kCopy});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
}

INSTANTIATE_TEST_SUITE_P(Window, ConsoleSelectionThenLinesTest,
                         ::testing::Values(SelectCase{"SelectedUpwards", {kShiftUp, kShiftUp}},
                                           SelectCase{"SelectedDownwards",
                                                      {kUp, kUp, kUp, kShiftDown, kShiftDown}},
                                           SelectCase{"WithinALine", {kUp, kHome, kShiftEnd}},
                                           SelectCase{"AllSelected", {kSelectAll}}),
                         testsupport::CaseName());

struct MoveViewCase {
  const char* name;
  void (*move)(TConsoleMemo& console);
};

class ConsoleScrolledUpTest : public ConsoleScrollTest,
                              public ::testing::WithParamInterface<MoveViewCase> {};

// Scrolled up to read back, the view stays where the operator put it, chunk
// after chunk; only the slider's range grows with the lines.
TEST_P(ConsoleScrolledUpTest, NewLinesLeaveTheViewWhereItIs) {
  const SteadyCaret steady;
  GetParam().move(Console());
  const int value = Bar().value();
  const int maximum = Bar().maximum();
  ASSERT_LT(value, maximum);
  ASSERT_TRUE(ScreenRight());
  // The rows wholly in view; a new line may show in part below them.
  const auto rows_in_view = [this] {
    const QImage shown = OnScreen(*Console().viewport());
    return shown.copy(0, 0, shown.width(), Bar().pageStep() * Console().RowHeight());
  };
  const QImage read_back = rows_in_view();
  for (int chunk = 1; chunk <= 5; ++chunk) {
    Add("newest " + std::to_string(chunk));
    Repaint();
    EXPECT_EQ(Bar().value(), value) << "chunk " << chunk;
    EXPECT_EQ(Bar().maximum(), maximum + chunk) << "chunk " << chunk;
    EXPECT_TRUE(ScreenRight()) << "chunk " << chunk;
  }
  EXPECT_TRUE(rows_in_view() == read_back) << "the rows read back moved";
  EXPECT_TRUE(Console().PlainText().endsWith(
      QLatin1String("reply 99\nnewest 1\nnewest 2\nnewest 3\nnewest 4\nnewest 5\n")));
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleScrolledUpTest,
    ::testing::Values(MoveViewCase{"ByTheScrollBar",
                                   [](TConsoleMemo& console) {
                                     console.verticalScrollBar()->setValue(5);
                                   }},
                      MoveViewCase{"ByPageUp",
                                   [](TConsoleMemo& console) {
                                     QTest::keyClick(&console, Qt::Key_PageUp);
                                     QTest::keyClick(&console, Qt::Key_PageUp);
                                   }},
                      MoveViewCase{"ByTheWheel", [](TConsoleMemo& console) { Wheel(console, 5); }},
                      MoveViewCase{"ByARowOnly",
                                   [](TConsoleMemo& console) {
                                     QScrollBar& bar = *console.verticalScrollBar();
                                     bar.setValue(bar.maximum() - 1);
                                   }},
                      MoveViewCase{"ByClickingAnOldLine",
                                   [](TConsoleMemo& console) {
                                     console.verticalScrollBar()->setValue(0);
                                     QTest::mouseClick(console.viewport(), Qt::LeftButton,
                                                       Qt::NoModifier, QPoint(10, 10));
                                   }}),
    testsupport::CaseName());

class ConsoleFollowAgainTest : public ConsoleScrollTest,
                               public ::testing::WithParamInterface<MoveViewCase> {};

// Back at the bottom, however it got there, the view follows the newest
// line again.
TEST_P(ConsoleFollowAgainTest, AtTheBottomTheViewFollowsTheNewestLine) {
  Wheel(Console(), 3);
  Add("while read back");
  Repaint();
  ASSERT_LT(Bar().value(), Bar().maximum());

  GetParam().move(Console());
  ASSERT_EQ(Bar().value(), Bar().maximum());
  for (int chunk = 1; chunk <= 3; ++chunk) {
    Add("newest " + std::to_string(chunk));
    Repaint();
    EXPECT_EQ(Bar().value(), Bar().maximum()) << "chunk " << chunk;
    EXPECT_TRUE(ScreenRight()) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleFollowAgainTest,
    ::testing::Values(
        MoveViewCase{"ByCtrlEnd", [](TConsoleMemo& console) { Press(console, {kTextEnd}); }},
        MoveViewCase{"ByTheWheel", [](TConsoleMemo& console) { Wheel(console, -10); }},
        MoveViewCase{"ByTheScrollBarsEnd",
                     [](TConsoleMemo& console) {
                       console.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
                     }},
        MoveViewCase{"ByPageDown",
                     [](TConsoleMemo& console) {
                       Press(console, {{Qt::Key_PageDown, ""}, {Qt::Key_PageDown, ""}});
                     }},
        MoveViewCase{"ByTypingAtTheEnd", [](TConsoleMemo& console) { TypeMarker(console); }},
        MoveViewCase{"ByTheClearAtTheCap",
                     [](TConsoleMemo& console) {
                       console.ClearLines();
                       for (int i = 0; i < 60; ++i) console.AddLine(QStringLiteral("again"));
                       console.ShowAddedLines();
                     }}),
    testsupport::CaseName());

struct TopRowCase {
  const char* name;
  int scroll;            // rows the view moves, down for positive
  bool lands_in_a_line;  // on a wrapped line's second row, rather than its first
};

class ConsoleTopRowTest : public ConsoleTest, public ::testing::WithParamInterface<TopRowCase> {};

// Lines of three rows whose glyphs reach to the foot of their rows: after a
// scroll, the view shows what a whole paint shows, the strip above the first
// row included, whether that row starts a line or continues one.
TEST_P(ConsoleTopRowTest, ScrolledViewShowsWhatAWholePaintShows) {
  Console().clearFocus();
  const QString wrapped = QString(LineOfRows(1).size() * 5 / 2, QLatin1Char('g'));
  Console().ClearLines();
  for (int i = 0; i < 40; ++i) Add(wrapped.toStdString());
  Repaint();
  ASSERT_EQ(Console().Rows().RowsOf(0), 3);
  QScrollBar& bar = *Console().verticalScrollBar();
  // A start some rows above the bottom from which the scroll lands as asked.
  const int wanted = GetParam().lands_in_a_line ? 1 : 0;
  int start = bar.maximum() - 20;
  while ((start + GetParam().scroll) % 3 != wanted) ++start;
  bar.setValue(start);
  Repaint();
  QCoreApplication::processEvents();

  bar.setValue(start + GetParam().scroll);
  QCoreApplication::sendPostedEvents(Console().window(), QEvent::UpdateRequest);
  EXPECT_TRUE(OnScreen(Console()) == WholePaint(Console())) << "top row " << bar.value();
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleTopRowTest,
    ::testing::Values(
        TopRowCase{.name = "UpOntoAWrappedRow", .scroll = -1, .lands_in_a_line = true},
        TopRowCase{.name = "UpOntoALinesFirstRow", .scroll = -1, .lands_in_a_line = false},
        TopRowCase{.name = "DownOntoAWrappedRow", .scroll = 1, .lands_in_a_line = true},
        TopRowCase{.name = "DownOntoALinesFirstRow", .scroll = 1, .lands_in_a_line = false},
        TopRowCase{.name = "UpAPageOntoAWrappedRow", .scroll = -10, .lands_in_a_line = true},
        TopRowCase{.name = "DownTwoRowsOntoALinesFirstRow", .scroll = 2, .lands_in_a_line = false}),
    testsupport::CaseName());

}  // namespace
}  // namespace windowtest
