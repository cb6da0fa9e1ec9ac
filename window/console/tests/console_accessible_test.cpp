/*
 * Checks what a TConsoleMemo tells and lets assistive technology do through Qt's accessibility
 * interfaces. The fixture shows a fresh console for each test; a test fills it with Show, then
 * asks or edits through Accessible and Text and compares the answers with expected text and
 * offsets. Three table-driven suites cover reading, text at a boundary and editing, while two
 * single tests cover the console's role and the match between character rectangles and offsets.
 * Offsets count UTF-16 units over the whole text, with one LF between lines.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>
#include <functional>
#include <ostream>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait_limit.h"
#include "window/console/console_memo.h"

namespace window {
namespace {

using testsupport::PrintTo;

// The console on its own, at its size in the programs' windows, with lines
// as the receive handler gives them.
class ConsoleAccessibleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_.resize(647, 349);
    console_.show();
    // A failed assertion here also keeps the test body from running, so no test goes on with a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console_, testsupport::kWaitMs));
  }

  // Lines are only added in the loop and shown together afterwards. The text then ends in an LF
  // with the caret on the empty line behind it, which is why the expected texts below end in "\n".
  void Show(const QStringList& lines) {
    for (const QString& line : lines) console_.AddLine(line);
    console_.ShowAddedLines();
  }

  // Throws because ASSERT_* needs a function returning void; GoogleTest reports the exception as a
  // failure of the running test. Qt's accessibility cache owns the interface, so nothing here
  // deletes it.
  QAccessibleInterface& Accessible() {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&console_);
    if (accessible == nullptr) throw std::runtime_error("the console has no accessible interface");
    return *accessible;
  }
  QAccessibleTextInterface& Text() {
    QAccessibleTextInterface* text = Accessible().textInterface();
    if (text == nullptr) throw std::runtime_error("the console has no text interface");
    return *text;
  }

  TConsoleMemo console_;
};

TEST_F(ConsoleAccessibleTest, IsEditableTextNamedConsole) {
  QAccessibleInterface& accessible = Accessible();
  EXPECT_EQ(accessible.role(), QAccessible::EditableText);
  EXPECT_EQ(accessible.text(QAccessible::Name), QStringLiteral("Console"));
  EXPECT_NE(accessible.textInterface(), nullptr);
  // The edit cases further down call through this interface without checking it for null.
  EXPECT_NE(accessible.editableTextInterface(), nullptr);
  EXPECT_TRUE(accessible.state().editable);
  EXPECT_TRUE(accessible.state().multiLine);
  EXPECT_TRUE(accessible.state().focusable);
}

void Key(TConsoleMemo& console, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&console, key, modifiers);
}

// One console state and what must be read from it. `act` runs after the lines are shown and may be
// left out; `text` is the whole text expected after it, and the caret and selection are offsets
// into that text.
struct ReadCase {
  const char* name;
  QStringList lines;
  std::function<void(TConsoleMemo&)> act = nullptr;
  QString text;
  int caret;
  int selection_start = -1;  // -1: nothing selected
  int selection_end = -1;
};

class ConsoleAccessibleReadTest : public ConsoleAccessibleTest,
                                  public ::testing::WithParamInterface<ReadCase> {};

// A screen reader reads what the operator sees: the text, where the caret
// is and what is selected, by offset into the text.
TEST_P(ConsoleAccessibleReadTest, ReadsTextCaretAndSelection) {
  const ReadCase& row = GetParam();
  Show(row.lines);
  if (row.act) row.act(console_);

  QAccessibleTextInterface& text = Text();
  EXPECT_EQ(text.characterCount(), row.text.size());
  EXPECT_EQ(text.text(0, text.characterCount()), row.text);
  EXPECT_EQ(Accessible().text(QAccessible::Value), row.text);
  EXPECT_EQ(text.cursorPosition(), row.caret);
  if (row.selection_start < 0) {
    EXPECT_EQ(text.selectionCount(), 0);
    return;
  }
  ASSERT_EQ(text.selectionCount(), 1);
  // Neither value is an offset any case expects, so a selection call that leaves them unwritten
  // fails the comparison.
  int start = -1;
  int end = -1;
  text.selection(0, &start, &end);
  EXPECT_EQ(start, row.selection_start);
  EXPECT_EQ(end, row.selection_end);
  // Ties the reported offsets to the console's own idea of the selection, LF included.
  EXPECT_EQ(text.text(start, end), console_.SelectedText());
}

// In "boot\nOKAY\n" the first LF is at 4, OKAY starts at 5 and the end is 10, where the caret
// begins. Up from the empty last line lands on 5, and with Shift it leaves 5 to 10 selected. In
// the Hangul case the emoji counts as two units, so its line has 8 and the text 9.
INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleAccessibleReadTest,
    ::testing::Values(
        ReadCase{.name = "LinesAsTheyCame",
                 .lines = {"boot", "OKAY"},
                 .text = "boot\nOKAY\n",
                 .caret = 10},
        ReadCase{.name = "CaretWhereTheOperatorPutIt",
                 .lines = {"boot", "OKAY"},
                 .act = [](TConsoleMemo& console) { Key(console, Qt::Key_Up); },
                 .text = "boot\nOKAY\n",
                 .caret = 5},
        ReadCase{.name = "SelectionByKeys",
                 .lines = {"boot", "OKAY"},
                 .act = [](TConsoleMemo& console) { Key(console, Qt::Key_Up, Qt::ShiftModifier); },
                 .text = "boot\nOKAY\n",
                 .caret = 5,
                 .selection_start = 5,
                 .selection_end = 10},
        ReadCase{.name = "SelectionKeptThroughNewLines",
                 .lines = {"boot", "OKAY"},
                 .act =
                     [](TConsoleMemo& console) {
                       // The selection reaches from 5 to 10 before the new line arrives. "more"
                       // then fills the empty line that starts at 10, so both ends must keep their
                       // offsets although the text has grown.
                       Key(console, Qt::Key_Up, Qt::ShiftModifier);
                       console.AddLine(QStringLiteral("more"));
                       console.ShowAddedLines();
                     },
                 .text = "boot\nOKAY\nmore\n",
                 .caret = 5,
                 .selection_start = 5,
                 .selection_end = 10},
        ReadCase{.name = "TypedText",
                 .lines = {"boot"},
                 .act = [](TConsoleMemo& console) { QTest::keyClicks(&console, "ab"); },
                 .text = "boot\nab",
                 .caret = 7},
        ReadCase{.name = "HangulAndEmojiInUtf16Units",
                 .lines = {QStringLiteral("한글 😀 ok")},
                 .act = [](TConsoleMemo& console) { Key(console, Qt::Key_Up); },
                 .text = QStringLiteral("한글 😀 ok\n"),
                 .caret = 0}),
    testsupport::CaseName());

// `text` is the expected piece without surrounding white space; `offset` may fall anywhere inside
// that piece.
struct BoundaryCase {
  const char* name;
  int offset;
  QAccessible::TextBoundaryType boundary;
  QString text;
};

class ConsoleAccessibleBoundaryTest : public ConsoleAccessibleTest,
                                      public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(ConsoleAccessibleBoundaryTest, GivesTheTextAtAnOffset) {
  // "Erase started" takes 0 to 12 and its LF 13, so the Hangul starts at 14 and the "k" of the
  // second line is at 18.
  Show({"Erase started", QStringLiteral("한글 ok")});
  int start = -1;
  int end = -1;
  const QString at = Text().textAtOffset(GetParam().offset, GetParam().boundary, &start, &end);
  // Trimmed because a word or line may come with the space or LF next to it. The untrimmed piece
  // must still be exactly what lies between the offsets returned with it.
  EXPECT_EQ(at.trimmed(), GetParam().text);
  EXPECT_EQ(Text().text(start, end), at);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleAccessibleBoundaryTest,
    ::testing::Values(
        BoundaryCase{"Character", 1, QAccessible::CharBoundary, "r"},
        BoundaryCase{"HangulCharacter", 15, QAccessible::CharBoundary, QStringLiteral("글")},
        BoundaryCase{"Word", 8, QAccessible::WordBoundary, "started"},
        BoundaryCase{"HangulWord", 14, QAccessible::WordBoundary, QStringLiteral("한글")},
        BoundaryCase{"Line", 2, QAccessible::LineBoundary, "Erase started"},
        BoundaryCase{"SecondLine", 18, QAccessible::LineBoundary, QStringLiteral("한글 ok")}),
    testsupport::CaseName());

TEST_F(ConsoleAccessibleTest, CharacterPlacesMatchTheirOffsets) {
  Show({"Erase started", QStringLiteral("한글 ok")});
  QAccessibleTextInterface& text = Text();
  // 12 is the last character of the first line, 14 and 15 are the Hangul syllables, and 19 is the
  // LF ending the second line, which needs a rectangle of its own too.
  for (const int offset : {0, 4, 12, 14, 15, 19}) {
    const QRect place = text.characterRect(offset);
    // A QRect without width or height is not valid and has no useful centre, so the loop stops
    // here.
    ASSERT_TRUE(place.isValid()) << offset;
    EXPECT_EQ(text.offsetAtPoint(place.center()), offset) << offset;
  }
  // Below the characters of the second line lies the empty third.
  EXPECT_GT(text.characterRect(14).top(), text.characterRect(0).top());
}

// An edit made through the accessible interface alone, with the whole text and the selected text
// expected after it.
struct EditCase {
  const char* name;
  std::function<void(QAccessibleInterface&)> edit;
  QString text;
  QString selected;
};

class ConsoleAccessibleEditTest : public ConsoleAccessibleTest,
                                  public ::testing::WithParamInterface<EditCase> {};

// What assistive technology writes or selects lands in the console as the
// operator's own edit would.
TEST_P(ConsoleAccessibleEditTest, ChangesTheConsole) {
  Show({"boot", "OKAY"});
  GetParam().edit(Accessible());
  // The result is read from the console and again through the interface, so the two cannot
  // disagree unnoticed.
  EXPECT_EQ(console_.PlainText(), GetParam().text);
  EXPECT_EQ(console_.SelectedText(), GetParam().selected);
  EXPECT_EQ(Text().text(0, Text().characterCount()), GetParam().text);
}

// End offsets are exclusive: deleting 0 to 5 takes "boot" and its LF, replacing 5 to 9 leaves the
// LF at 9, and selecting 2 to 7 gives "ot\nOK".
INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleAccessibleEditTest,
    ::testing::Values(
        EditCase{"Insert",
                 [](QAccessibleInterface& a) { a.editableTextInterface()->insertText(4, "ed"); },
                 "booted\nOKAY\n", ""},
        EditCase{"Delete",
                 [](QAccessibleInterface& a) { a.editableTextInterface()->deleteText(0, 5); },
                 "OKAY\n", ""},
        EditCase{
            "Replace",
            [](QAccessibleInterface& a) { a.editableTextInterface()->replaceText(5, 9, "DONE"); },
            "boot\nDONE\n", ""},
        EditCase{"Select",
                 [](QAccessibleInterface& a) { a.textInterface()->setSelection(0, 2, 7); },
                 "boot\nOKAY\n", "ot\nOK"},
        EditCase{"MoveTheCaret",
                 [](QAccessibleInterface& a) {
                   // The insertion takes its offset from the cursor position read back, so "boxot"
                   // appears only if the move to 2 took effect.
                   a.textInterface()->setCursorPosition(2);
                   a.editableTextInterface()->insertText(a.textInterface()->cursorPosition(), "x");
                 },
                 "boxot\nOKAY\n", ""}),
    testsupport::CaseName());

}  // namespace
}  // namespace window
