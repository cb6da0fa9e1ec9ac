/*
 * Pins down ConsoleText on its own, with no widget: a typical test loads a text with SetText,
 * places the anchor and the caret, makes one call and compares the lines, both places and the
 * returned LineSpan. The expected values stand in tables, with a fixture for each kind of
 * operation. ExpectHolds checks that lines and joined text agree and that both places are inside;
 * NamesLines compares spans. Places are written {line, column}, both counted from 0, with columns
 * in UTF-16 units.
 */
#include "window/console/console_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"

// Places and spans read as numbers in a failure, not as bytes; beside the
// type, where the test's printer finds it.
namespace window {
static void PrintTo(const TextPlace& place, std::ostream* out) {
  *out << "{" << place.line << "," << place.column << "}";
}
}  // namespace window

namespace windowtest {
namespace {

using testsupport::PrintTo;
using window::ConsoleText;
using window::LineSpan;
using window::TextPlace;

// Reads line by line instead of splitting Text(), so that ExpectHolds can set the two views
// against each other.
std::vector<std::string> LinesOf(const ConsoleText& text) {
  std::vector<std::string> lines;
  for (int line = 0; line < text.LineCount(); ++line)
    lines.push_back(text.Line(line).toStdString());
  return lines;
}

// The lines a plain-text editor shows for `text`: each LF ends one.
std::vector<std::string> SplitAtLf(const std::string& text) {
  // Begins with one empty line, so the result has one line more than the text has LFs: "" gives
  // one line and "\n" gives two.
  std::vector<std::string> lines(1);
  // Going byte by byte is sound in UTF-8, where the value of LF does not occur inside a longer
  // character.
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// The column may equal the line's size, which is the place after its last character. The line is
// checked first, so that Line() is not asked for one that does not exist.
bool Inside(const ConsoleText& text, TextPlace place) {
  return place.line >= 0 && place.line < text.LineCount() && place.column >= 0 &&
         place.column <= text.Line(place.line).size();
}

// The text holds exactly `expected`, line by line, and its caret and anchor
// are places in it.
void ExpectHolds(const ConsoleText& text, const std::string& expected) {
  // Needed beside the check of Text(): a single line "a\nb" would join to the same text as the two
  // lines "a" and "b" and shows up only here.
  EXPECT_EQ(LinesOf(text), SplitAtLf(expected));
  EXPECT_EQ(text.Text().toStdString(), expected);
  // Bounds only: that a place does not fall inside a character is left to the move and step rows.
  EXPECT_TRUE(Inside(text, text.Caret())) << ::testing::PrintToString(text.Caret());
  EXPECT_TRUE(Inside(text, text.Anchor())) << ::testing::PrintToString(text.Anchor());
}

// A span that changes nothing names no lines, so its `first` is left open.
::testing::AssertionResult NamesLines(const LineSpan& actual, const LineSpan& expected) {
  // Decided by the expected span alone. An actual span must still have removed and inserted at 0
  // to match it; only its `first` is free.
  const bool nothing = expected.removed == 0 && expected.inserted == 0;
  const bool same = actual.removed == expected.removed && actual.inserted == expected.inserted &&
                    (nothing || actual.first == expected.first);
  // The text is attached to a success as well, but EXPECT_TRUE prints it only when the check
  // fails.
  auto result = same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
  return result << "span first=" << actual.first << " removed=" << actual.removed
                << " inserted=" << actual.inserted << ", expected first=" << expected.first
                << " removed=" << expected.removed << " inserted=" << expected.inserted;
}

// Puts the anchor at `anchor` and the caret at `caret`.
void Select(ConsoleText& text, TextPlace anchor, TextPlace caret) {
  // The order counts: the first call puts both places at `anchor` and drops an earlier selection,
  // the second moves the caret and leaves the anchor behind. Both go through MoveCaret, so places
  // outside the text are moved inside it.
  text.MoveCaret(anchor);
  text.MoveCaret(caret, true);
}

// Start and end are the same place here, {0, 0}, so the caret counts as at the end although
// nothing has been written.
TEST(ConsoleTextTest, NewTextIsOneEmptyLineWithTheCaretOnIt) {
  const ConsoleText text;
  ExpectHolds(text, "");
  EXPECT_EQ(text.Caret(), TextPlace{});
  EXPECT_EQ(text.End(), TextPlace{});
  EXPECT_TRUE(text.CaretAtEnd());
  EXPECT_FALSE(text.HasSelection());
}

// Both calls return a span and send the caret to the start, so one test body serves them.
enum class Replace { kSetText, kClear };

struct ReplaceCase {
  const char* name;
  std::string before;
  Replace replace;
  std::string text = "";  // for kSetText
  // Removed counts the lines of `before` and inserted those of the new text, each one more than
  // the LFs in it.
  LineSpan span;
};

class ConsoleTextReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ConsoleTextReplaceTest, LeavesTheNewLinesWithTheCaretAtTheStart) {
  const ReplaceCase& row = GetParam();
  ConsoleText text;
  text.SetText(QString::fromStdString(row.before));
  // Both places are moved off the start first, so the checks below can tell that the anchor is
  // reset along with the caret. A new row needs a character on its first line for {0, 1} to be
  // kept as it is.
  Select(text, {0, 1}, text.End());

  const LineSpan span = row.replace == Replace::kSetText
                            ? text.SetText(QString::fromStdString(row.text))
                            : text.Clear();

  // A row for Clear carries no text of its own; one empty line is expected, the same as after
  // SetText("").
  ExpectHolds(text, row.replace == Replace::kSetText ? row.text : "");
  EXPECT_EQ(text.Caret(), TextPlace{});
  EXPECT_EQ(text.Anchor(), TextPlace{});
  EXPECT_TRUE(NamesLines(span, row.span));
}

// Lines are not compared with the old ones: "ab\n\ncd\n" has three LFs and so four lines, and
// setting it over "ab\ncd" gives removed 2 and inserted 4, although "ab" comes first in both. An
// LF at the end counts as opening one more, empty line.
INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleTextReplaceTest,
    ::testing::Values(ReplaceCase{.name = "LfIsTwoEmptyLines",
                                  .before = "abc",
                                  .replace = Replace::kSetText,
                                  .text = "\n",
                                  .span = {.first = 0, .removed = 1, .inserted = 2}},
                      ReplaceCase{.name = "EachLfEndsALine",
                                  .before = "ab\ncd",
                                  .replace = Replace::kSetText,
                                  .text = "ab\n\ncd\n",
                                  .span = {.first = 0, .removed = 2, .inserted = 4}},
                      ReplaceCase{.name = "EmptyTextIsOneEmptyLine",
                                  .before = "a\nb\nc",
                                  .replace = Replace::kSetText,
                                  .text = "",
                                  .span = {.first = 0, .removed = 3, .inserted = 1}},
                      ReplaceCase{.name = "ClearLeavesOneEmptyLine",
                                  .before = "ab\ncd\n",
                                  .replace = Replace::kClear,
                                  .span = {.first = 0, .removed = 3, .inserted = 1}}),
    testsupport::CaseName());

struct AppendCase {
  const char* name;
  std::string before;
  // Given without LF; an empty string is a line of its own.
  QStringList lines;
  std::string after;
  LineSpan span;
};

class ConsoleTextAppendTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(ConsoleTextAppendTest, AddsLinesAsAMemoDoes) {
  const AppendCase& row = GetParam();
  ConsoleText text;
  text.SetText(QString::fromStdString(row.before));
  // On the last line, which the new lines may take the place of.
  text.MoveCaret(text.End());

  // Whether the last line is empty decides the span: an empty one is given up to the first new
  // line and counts as removed, while one with text stays out of the span.
  const LineSpan span = text.AppendLines(row.lines);

  ExpectHolds(text, row.after);
  EXPECT_TRUE(NamesLines(span, row.span));
}

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleTextAppendTest,
    ::testing::Values(AppendCase{.name = "FirstLineTakesTheEmptyLastLine",
                                 .before = "\n",
                                 .lines = {"first"},
                                 .after = "\nfirst\n",
                                 .span = {.first = 1, .removed = 1, .inserted = 2}},
                      AppendCase{.name = "AfterClear",
                                 .before = "",
                                 .lines = {"a", "b"},
                                 .after = "a\nb\n",
                                 .span = {.first = 0, .removed = 1, .inserted = 3}},
                      AppendCase{.name = "EmptyLinesKeepTheirRows",
                                 .before = "x\n",
                                 .lines = {"", ""},
                                 .after = "x\n\n\n",
                                 .span = {.first = 1, .removed = 1, .inserted = 3}},
                      // Typed text without Enter holds the last line: lines follow it, and
                      // no empty line is added for the caret.
                      AppendCase{.name = "TypedTextKeepsItsLine",
                                 .before = "a\nb\nty",
                                 .lines = {"c", "", "d"},
                                 .after = "a\nb\nty\nc\n\nd",
                                 .span = {.first = 3, .removed = 0, .inserted = 3}}),
    testsupport::CaseName());

// The places before and after the append. The text afterwards is not in the row, since the append
// table covers it.
struct KeepCase {
  const char* name;
  std::string before;
  TextPlace anchor;
  TextPlace caret;
  // Caret first here, unlike the pair above: designated initialisers must follow the order of the
  // fields, so rows have to keep to it.
  TextPlace caret_after;
  TextPlace anchor_after;
};

class ConsoleTextAppendKeepsTest : public ::testing::TestWithParam<KeepCase> {};

// New lines take a caret at the end with them; a caret or a selection
// elsewhere stays on the text it was on.
TEST_P(ConsoleTextAppendKeepsTest, LeavesThePlacesOnTheirText) {
  const KeepCase& row = GetParam();
  ConsoleText text;
  text.SetText(QString::fromStdString(row.before));
  Select(text, row.anchor, row.caret);
  // Taken before the append and compared afterwards: equal places alone would not show that the
  // text between them stayed the same.
  const QString selected = text.SelectedText();

  text.AppendLines({"new", "lines"});

  EXPECT_EQ(text.Caret(), row.caret_after);
  EXPECT_EQ(text.Anchor(), row.anchor_after);
  EXPECT_EQ(text.SelectedText(), selected);
}

// "ab\n" becomes "ab\nnew\nlines\n", so a lone caret at the end goes from {1, 0} to {3, 0}. With a
// selection nothing moves, even when the caret itself is at the end, as {1, 2} is in the last row.
// In the third row the anchor {2, 0} was on the empty last line and afterwards stands before
// "new", with "b\ncd\n" still selected.
INSTANTIATE_TEST_SUITE_P(Window, ConsoleTextAppendKeepsTest,
                         ::testing::Values(KeepCase{.name = "CaretAtTheEndGoesOn",
                                                    .before = "ab\n",
                                                    .anchor = {1, 0},
                                                    .caret = {1, 0},
                                                    .caret_after = {3, 0},
                                                    .anchor_after = {3, 0}},
                                           KeepCase{.name = "CaretElsewhereStays",
                                                    .before = "ab\n",
                                                    .anchor = {0, 1},
                                                    .caret = {0, 1},
                                                    .caret_after = {0, 1},
                                                    .anchor_after = {0, 1}},
                                           KeepCase{.name = "SelectionToTheEndStays",
                                                    .before = "ab\ncd\n",
                                                    .anchor = {2, 0},
                                                    .caret = {0, 1},
                                                    .caret_after = {0, 1},
                                                    .anchor_after = {2, 0}},
                                           KeepCase{.name = "SelectionFromTheEndStays",
                                                    .before = "ab\ncd",
                                                    .anchor = {0, 0},
                                                    .caret = {1, 2},
                                                    .caret_after = {1, 2},
                                                    .anchor_after = {0, 0}}),
                         testsupport::CaseName());

// Read in both directions, so a row needs a place inside the text and the one offset that belongs
// to it.
struct OffsetCase {
  const char* name;
  std::string text;
  TextPlace place;
  int offset;
};

class ConsoleTextOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ConsoleTextOffsetTest, PlacesAreOffsetsIntoTheText) {
  const OffsetCase& row = GetParam();
  ConsoleText text;
  text.SetText(QString::fromStdString(row.text));
  EXPECT_EQ(text.OffsetOf(row.place), row.offset);
  EXPECT_EQ(text.PlaceOf(row.offset), row.place);
  // Ties the length to the joined text, so the LFs between lines count and no LF is added after
  // the last line.
  EXPECT_EQ(text.Length(), text.Text().size());
}

// In "ab\ncd" the LF is the unit at 2, so the end of the first line is offset 2 and the start of
// the second is 3. The emoji takes two units, which puts its LF at 2, the "x" at 3 and the place
// after it at 4. "\n\n" has three empty lines, the last at offset 2.
INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleTextOffsetTest,
    ::testing::Values(
        OffsetCase{.name = "Start", .text = "ab\ncd", .place = {0, 0}, .offset = 0},
        OffsetCase{.name = "LineEnd", .text = "ab\ncd", .place = {0, 2}, .offset = 2},
        OffsetCase{.name = "NextLine", .text = "ab\ncd", .place = {1, 0}, .offset = 3},
        OffsetCase{.name = "End", .text = "ab\ncd", .place = {1, 2}, .offset = 5},
        OffsetCase{.name = "EmptyLines", .text = "\n\n", .place = {2, 0}, .offset = 2},
        OffsetCase{.name = "AfterAnEmoji", .text = "\U0001F600\nx", .place = {1, 1}, .offset = 4}),
    testsupport::CaseName());

// Names the call a row makes; the switch in the test turns it into one.
enum class Edit { kInsert, kEraseBack, kEraseForward, kEraseSelection };

struct EditCase {
  const char* name;
  std::string before;
  // Equal to the caret in rows without a selection. The anchor may come after the caret, for a
  // selection made backwards.
  TextPlace anchor;
  TextPlace caret;
  Edit edit;
  std::string inserted = "";  // for kInsert
  std::string after;
  // One place is enough, as the anchor is expected on the caret after an edit.
  TextPlace caret_after;
  LineSpan span;
};

class ConsoleTextEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(ConsoleTextEditTest, ChangesTheTextAtTheCaret) {
  const EditCase& row = GetParam();
  ConsoleText text;
  text.SetText(QString::fromStdString(row.before));
  Select(text, row.anchor, row.caret);
  // MoveCaret moves a place that is outside the text or inside a character. Stopping here keeps a
  // mistyped row from editing somewhere else and failing with a misleading text.
  ASSERT_EQ(text.Anchor(), row.anchor);
  ASSERT_EQ(text.Caret(), row.caret);

  LineSpan span;
  // Has no default, so a compiler that checks switches over enums can point at an Edit without a
  // case; such a row would reach the checks with its text unedited.
  switch (row.edit) {
    case Edit::kInsert:
      span = text.Insert(QString::fromStdString(row.inserted));
      break;
    case Edit::kEraseBack:
      span = text.EraseBack();
      break;
    case Edit::kEraseForward:
      span = text.EraseForward();
      break;
    case Edit::kEraseSelection:
      span = text.EraseSelection();
      break;
  }

  ExpectHolds(text, row.after);
  EXPECT_EQ(text.Caret(), row.caret_after);
  // Holds for an edit that replaced a selection and for one that found nothing to do.
  EXPECT_FALSE(text.HasSelection());
  EXPECT_TRUE(NamesLines(span, row.span));
}

// With both counts at 0 NamesLines does not look at `first`, so an edit that does nothing may
// return any value there.
constexpr LineSpan kNothing = {.first = 0, .removed = 0, .inserted = 0};

INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleTextEditTest,
    ::testing::Values(EditCase{.name = "InsertInALine",
                               .before = "ab\ncd",
                               .anchor = {1, 1},
                               .caret = {1, 1},
                               .edit = Edit::kInsert,
                               .inserted = "XY",
                               .after = "ab\ncXYd",
                               .caret_after = {1, 3},
                               .span = {.first = 1, .removed = 1, .inserted = 1}},
                      // Columns count QString characters, one per Hangul syllable.
                      EditCase{.name = "InsertHangul",
                               .before = "",
                               .anchor = {0, 0},
                               .caret = {0, 0},
                               .edit = Edit::kInsert,
                               .inserted = "한글",
                               .after = "한글",
                               .caret_after = {0, 2},
                               .span = {.first = 0, .removed = 1, .inserted = 1}},
                      EditCase{.name = "InsertLfSplitsTheLine",
                               .before = "abcd",
                               .anchor = {0, 2},
                               .caret = {0, 2},
                               .edit = Edit::kInsert,
                               .inserted = "\n",
                               .after = "ab\ncd",
                               .caret_after = {1, 0},
                               .span = {.first = 0, .removed = 1, .inserted = 2}},
                      EditCase{.name = "InsertLinesBeforeOthers",
                               .before = "ab\ncd",
                               .anchor = {0, 1},
                               .caret = {0, 1},
                               .edit = Edit::kInsert,
                               .inserted = "X\nY\nZ",
                               .after = "aX\nY\nZb\ncd",
                               .caret_after = {2, 1},
                               .span = {.first = 0, .removed = 1, .inserted = 3}},
                      EditCase{.name = "InsertReplacesTheSelection",
                               .before = "abcd",
                               .anchor = {0, 3},
                               .caret = {0, 1},
                               .edit = Edit::kInsert,
                               .inserted = "X",
                               .after = "aXd",
                               .caret_after = {0, 2},
                               .span = {.first = 0, .removed = 1, .inserted = 1}},
                      EditCase{.name = "InsertReplacesASelectionAcrossLines",
                               .before = "ab\ncd\nef\ngh",
                               .anchor = {0, 1},
                               .caret = {2, 1},
                               .edit = Edit::kInsert,
                               .inserted = "X",
                               .after = "aXf\ngh",
                               .caret_after = {0, 2},
                               .span = {.first = 0, .removed = 3, .inserted = 1}},
                      EditCase{.name = "InsertLinesOverASelectionAcrossLines",
                               .before = "ab\ncd\nef",
                               .anchor = {2, 1},
                               .caret = {1, 1},
                               .edit = Edit::kInsert,
                               .inserted = "1\n2",
                               .after = "ab\nc1\n2f",
                               .caret_after = {2, 1},
                               .span = {.first = 1, .removed = 2, .inserted = 2}},
                      EditCase{.name = "EraseBackInALine",
                               .before = "abc",
                               .anchor = {0, 2},
                               .caret = {0, 2},
                               .edit = Edit::kEraseBack,
                               .after = "ac",
                               .caret_after = {0, 1},
                               .span = {.first = 0, .removed = 1, .inserted = 1}},
                      EditCase{.name = "EraseBackAtLineStartJoinsTheLineBefore",
                               .before = "ab\ncd\nef",
                               .anchor = {1, 0},
                               .caret = {1, 0},
                               .edit = Edit::kEraseBack,
                               .after = "abcd\nef",
                               .caret_after = {0, 2},
                               .span = {.first = 0, .removed = 2, .inserted = 1}},
                      EditCase{.name = "EraseBackAtTheStartDoesNothing",
                               .before = "ab\ncd",
                               .anchor = {0, 0},
                               .caret = {0, 0},
                               .edit = Edit::kEraseBack,
                               .after = "ab\ncd",
                               .caret_after = {0, 0},
                               .span = kNothing},
                      EditCase{.name = "EraseBackErasesOnlyTheSelection",
                               .before = "ab\ncd",
                               .anchor = {1, 0},
                               .caret = {1, 1},
                               .edit = Edit::kEraseBack,
                               .after = "ab\nd",
                               .caret_after = {1, 0},
                               .span = {.first = 1, .removed = 1, .inserted = 1}},
                      EditCase{.name = "EraseBackErasesASelectionAcrossLines",
                               .before = "ab\ncd\nef",
                               .anchor = {2, 1},
                               .caret = {0, 1},
                               .edit = Edit::kEraseBack,
                               .after = "af",
                               .caret_after = {0, 1},
                               .span = {.first = 0, .removed = 3, .inserted = 1}},
                      EditCase{.name = "EraseForwardInALine",
                               .before = "abc",
                               .anchor = {0, 1},
                               .caret = {0, 1},
                               .edit = Edit::kEraseForward,
                               .after = "ac",
                               .caret_after = {0, 1},
                               .span = {.first = 0, .removed = 1, .inserted = 1}},
                      EditCase{.name = "EraseForwardAtLineEndJoinsTheNextLine",
                               .before = "ab\n\ncd",
                               .anchor = {1, 0},
                               .caret = {1, 0},
                               .edit = Edit::kEraseForward,
                               .after = "ab\ncd",
                               .caret_after = {1, 0},
                               .span = {.first = 1, .removed = 2, .inserted = 1}},
                      EditCase{.name = "EraseForwardAtTheEndDoesNothing",
                               .before = "ab\ncd",
                               .anchor = {1, 2},
                               .caret = {1, 2},
                               .edit = Edit::kEraseForward,
                               .after = "ab\ncd",
                               .caret_after = {1, 2},
                               .span = kNothing},
                      EditCase{.name = "EraseForwardErasesOnlyTheSelection",
                               .before = "ab\ncd",
                               .anchor = {0, 2},
                               .caret = {0, 1},
                               .edit = Edit::kEraseForward,
                               .after = "a\ncd",
                               .caret_after = {0, 1},
                               .span = {.first = 0, .removed = 1, .inserted = 1}},
                      EditCase{.name = "EraseForwardErasesASelectionAcrossLines",
                               .before = "ab\ncd",
                               .anchor = {0, 1},
                               .caret = {1, 1},
                               .edit = Edit::kEraseForward,
                               .after = "ad",
                               .caret_after = {0, 1},
                               .span = {.first = 0, .removed = 2, .inserted = 1}},
                      EditCase{.name = "EraseSelectionOfEverything",
                               .before = "ab\n\ncd",
                               .anchor = {0, 0},
                               .caret = {2, 2},
                               .edit = Edit::kEraseSelection,
                               .after = "",
                               .caret_after = {0, 0},
                               .span = {.first = 0, .removed = 3, .inserted = 1}},
                      EditCase{.name = "EraseSelectionWithoutOneDoesNothing",
                               .before = "ab",
                               .anchor = {0, 1},
                               .caret = {0, 1},
                               .edit = Edit::kEraseSelection,
                               .after = "ab",
                               .caret_after = {0, 1},
                               .span = kNothing}),
    testsupport::CaseName());

struct Move {
  // May lie outside the text on purpose; the row then says where MoveCaret should put it.
  TextPlace place;
  bool select = false;
};

struct MoveCase {
  const char* name;
  // Lines of length 2 and 3, so the end is {1, 3} and a column valid on one line can be too large
  // on the other.
  std::string text = "ab\ncde";
  std::vector<Move> moves;  // from {0,0}
  TextPlace caret;
  TextPlace anchor;
  // Left empty it also says that no selection is expected, since the test derives HasSelection()
  // from it.
  std::string selected = "";
  bool at_end = false;
};

class ConsoleTextMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ConsoleTextMoveTest, KeepsTheCaretInTheText) {
  const MoveCase& row = GetParam();
  ConsoleText text;
  text.SetText(QString::fromStdString(row.text));
  // Played in order on one text, so a selecting move starts from the anchor that the moves before
  // it left.
  for (const Move& move : row.moves) text.MoveCaret(move.place, move.select);

  EXPECT_EQ(text.Caret(), row.caret);
  EXPECT_EQ(text.Anchor(), row.anchor);
  EXPECT_EQ(text.HasSelection(), !row.selected.empty());
  EXPECT_EQ(text.SelectedText().toStdString(), row.selected);
  // Asks about the caret alone: a row may be at the end and have a selection as well.
  EXPECT_EQ(text.CaretAtEnd(), row.at_end);
  // Moving must leave the text as it was.
  ExpectHolds(text, row.text);
}

// Line and column are brought inside one after the other: {9, 1} becomes {1, 1}, not the end of
// the text, and {-1, 1} becomes {0, 1}. In "a\U0001F600b" the emoji takes columns 1 and 2, so
// column 2 falls inside it and goes back to 1, while 4 is the place after the "b". An anchor is
// corrected in the same way, which is why that selection holds the whole emoji.
INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleTextMoveTest,
    ::testing::Values(
        MoveCase{.name = "InsideStaysPut", .moves = {{{1, 1}}}, .caret = {1, 1}, .anchor = {1, 1}},
        MoveCase{.name = "ToTheEnd",
                 .moves = {{{1, 3}}},
                 .caret = {1, 3},
                 .anchor = {1, 3},
                 .at_end = true},
        MoveCase{
            .name = "ColumnPastTheLineEnd", .moves = {{{0, 9}}}, .caret = {0, 2}, .anchor = {0, 2}},
        MoveCase{
            .name = "LinePastTheLastLine", .moves = {{{9, 1}}}, .caret = {1, 1}, .anchor = {1, 1}},
        MoveCase{.name = "BothPastTheEnd",
                 .moves = {{{9, 9}}},
                 .caret = {1, 3},
                 .anchor = {1, 3},
                 .at_end = true},
        MoveCase{.name = "LineBeforeTheFirstLine",
                 .moves = {{{-1, 1}}},
                 .caret = {0, 1},
                 .anchor = {0, 1}},
        MoveCase{.name = "ColumnBeforeTheLineStart",
                 .moves = {{{1, -1}}},
                 .caret = {1, 0},
                 .anchor = {1, 0}},
        MoveCase{.name = "SelectOnOneLine",
                 .moves = {{{1, 1}}, {{1, 3}, true}},
                 .caret = {1, 3},
                 .anchor = {1, 1},
                 .selected = "de",
                 .at_end = true},
        MoveCase{.name = "SelectAcrossALineEnd",
                 .moves = {{{0, 1}}, {{1, 2}, true}},
                 .caret = {1, 2},
                 .anchor = {0, 1},
                 .selected = "b\ncd"},
        MoveCase{.name = "SelectBackwards",
                 .moves = {{{1, 2}}, {{0, 1}, true}},
                 .caret = {0, 1},
                 .anchor = {1, 2},
                 .selected = "b\ncd"},
        MoveCase{.name = "SelectPastTheEnd",
                 .moves = {{{0, 1}}, {{9, 9}, true}},
                 .caret = {1, 3},
                 .anchor = {0, 1},
                 .selected = "b\ncde",
                 .at_end = true},
        MoveCase{.name = "SelectFurtherKeepsTheAnchor",
                 .moves = {{{0, 1}}, {{0, 2}, true}, {{1, 1}, true}},
                 .caret = {1, 1},
                 .anchor = {0, 1},
                 .selected = "b\nc"},
        MoveCase{.name = "InsideACharacterGoesToItsStart",
                 .text = "a\U0001F600b\ncde",
                 .moves = {{{0, 2}}},
                 .caret = {0, 1},
                 .anchor = {0, 1}},
        MoveCase{.name = "SelectionEndsAtWholeCharacters",
                 .text = "a\U0001F600b\ncde",
                 .moves = {{{0, 2}}, {{0, 4}, true}},
                 .caret = {0, 4},
                 .anchor = {0, 1},
                 .selected = "\U0001F600b"},
        MoveCase{.name = "MoveWithoutSelectDropsTheSelection",
                 .moves = {{{0, 1}}, {{1, 1}, true}, {{1, 0}}},
                 .caret = {1, 0},
                 .anchor = {1, 0}}),
    testsupport::CaseName());

// TextPlace compares by line first and then by column, so {0, 1} comes before {2, 2} whichever of
// them is the caret. The empty line between them adds an LF to the selected text.
TEST(ConsoleTextTest, SelectionRunsInTextOrderWhateverTheDirection) {
  ConsoleText forward;
  forward.SetText("ab\n\ncde");
  Select(forward, {0, 1}, {2, 2});
  ConsoleText backward;
  backward.SetText("ab\n\ncde");
  Select(backward, {2, 2}, {0, 1});

  // Pointers, because a braced list of the objects themselves would copy them.
  for (const ConsoleText* text : {&forward, &backward}) {
    EXPECT_EQ(text->SelectionStart(), (TextPlace{0, 1}));
    EXPECT_EQ(text->SelectionEnd(), (TextPlace{2, 2}));
    EXPECT_EQ(text->SelectedText().toStdString(), "b\n\ncd");
  }
}

struct SelectAllCase {
  const char* name;
  std::string text;
  // The end of the last line, which is where the caret is expected too.
  TextPlace end;
};

class ConsoleTextSelectAllTest : public ::testing::TestWithParam<SelectAllCase> {};

TEST_P(ConsoleTextSelectAllTest, SelectsFromTheStartToTheEnd) {
  const SelectAllCase& row = GetParam();
  ConsoleText text;
  text.SetText(QString::fromStdString(row.text));
  // Takes both places off the start, so SelectAll has to move the anchor back as well. In the
  // empty text {0, 1} is brought back to {0, 0}.
  text.MoveCaret({0, 1});

  text.SelectAll();

  EXPECT_EQ(text.End(), row.end);
  EXPECT_EQ(text.SelectionStart(), TextPlace{});
  EXPECT_EQ(text.SelectionEnd(), row.end);
  // Tells the direction, which the start and end of the selection do not: the caret goes to the
  // end and the anchor stays at the start.
  EXPECT_EQ(text.Caret(), row.end);
  // Selecting all of an empty text puts both places at {0, 0}, and that is no selection.
  EXPECT_EQ(text.HasSelection(), !row.text.empty());
  EXPECT_EQ(text.SelectedText().toStdString(), row.text);
}

// "ab\n" ends on an empty second line, at {1, 0}, so its LF is part of the selection.
INSTANTIATE_TEST_SUITE_P(
    Window, ConsoleTextSelectAllTest,
    ::testing::Values(SelectAllCase{.name = "Lines", .text = "ab\ncde", .end = {1, 3}},
                      SelectAllCase{.name = "EndsInLf", .text = "ab\n", .end = {1, 0}},
                      SelectAllCase{.name = "OneEmptyLine", .text = "", .end = {0, 0}}),
    testsupport::CaseName());

// Both steps are taken from `place` itself, not one from the result of the other, so a row
// describes its two neighbours.
struct StepCase {
  const char* name;
  std::string text;
  TextPlace place;
  TextPlace before;
  TextPlace after;
};

class ConsoleTextStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(ConsoleTextStepTest, GoesOneCharacterOverLineEnds) {
  const StepCase& row = GetParam();
  ConsoleText text;
  text.SetText(QString::fromStdString(row.text));

  // Before and After return a place and leave the caret alone, so the caret is not set up or
  // checked here.
  EXPECT_EQ(text.Before(row.place), row.before);
  EXPECT_EQ(text.After(row.place), row.after);
}

// A line end is one step: in "ab\n\ncd" the place after {0, 2} is {1, 0}, and the one after that
// is {2, 0}. At the start Before returns the place it was given, and at the end After does. A step
// covers what the reader sees as one character, however many units it has: the flag is two code
// points of two units each, so one step back from {0, 4} reaches {0, 0}.
INSTANTIATE_TEST_SUITE_P(Window, ConsoleTextStepTest,
                         ::testing::Values(StepCase{.name = "InALine",
                                                    .text = "ab\n\ncd",
                                                    .place = {0, 1},
                                                    .before = {0, 0},
                                                    .after = {0, 2}},
                                           StepCase{.name = "LineEnd",
                                                    .text = "ab\n\ncd",
                                                    .place = {0, 2},
                                                    .before = {0, 1},
                                                    .after = {1, 0}},
                                           StepCase{.name = "EmptyLine",
                                                    .text = "ab\n\ncd",
                                                    .place = {1, 0},
                                                    .before = {0, 2},
                                                    .after = {2, 0}},
                                           StepCase{.name = "LineStart",
                                                    .text = "ab\n\ncd",
                                                    .place = {2, 0},
                                                    .before = {1, 0},
                                                    .after = {2, 1}},
                                           StepCase{.name = "StopsAtTheStart",
                                                    .text = "ab\n\ncd",
                                                    .place = {0, 0},
                                                    .before = {0, 0},
                                                    .after = {0, 1}},
                                           StepCase{.name = "StopsAtTheEnd",
                                                    .text = "ab\n\ncd",
                                                    .place = {2, 2},
                                                    .before = {2, 1},
                                                    .after = {2, 2}},
                                           StepCase{.name = "OneEmptyLine",
                                                    .text = "",
                                                    .place = {0, 0},
                                                    .before = {0, 0},
                                                    .after = {0, 0}},
                                           // U+1F600, two UTF-16 units.
                                           StepCase{.name = "OverAnEmoji",
                                                    .text = "a\U0001F600b",
                                                    .place = {0, 1},
                                                    .before = {0, 0},
                                                    .after = {0, 3}},
                                           StepCase{.name = "BackOverAnEmoji",
                                                    .text = "a\U0001F600b",
                                                    .place = {0, 3},
                                                    .before = {0, 1},
                                                    .after = {0, 4}},
                                           // e and a combining acute accent.
                                           StepCase{.name = "OverALetterWithItsAccent",
                                                    .text = "e\u0301x",
                                                    .place = {0, 0},
                                                    .before = {0, 0},
                                                    .after = {0, 2}},
                                           // Two regional indicators: one flag.
                                           StepCase{.name = "OverAFlag",
                                                    .text = "\U0001F1F0\U0001F1F7",
                                                    .place = {0, 4},
                                                    .before = {0, 0},
                                                    .after = {0, 4}}),
                         testsupport::CaseName());

}  // namespace
}  // namespace windowtest
