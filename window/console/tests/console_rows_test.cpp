#include "window/console/console_rows.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <numeric>
#include <ostream>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"
#include "window/form_fonts.h"

// Places read as numbers in a failure; beside the type, where the test's
// printer finds it.
namespace window {
static void PrintTo(const TextPlace& place, std::ostream* out) {
  *out << "{" << place.line << "," << place.column << "}";
}
}  // namespace window

namespace windowtest {
namespace {

using testsupport::PrintTo;
using window::ConsoleRows;
using window::ConsoleText;
using window::LineSpan;
using window::TextPlace;

// The rows of a text on a view of the console's size in both programs'
// windows, in the window's font. Every line is laid out: none is taken for
// one row unseen.
class ConsoleRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_.SetFont(window::WindowFont());
    rows_.SetViewSize(QSize(647, 349));
    rows_.LayOutAll();
    per_row_ = static_cast<int>(rows_.WrapWidth() /
                                QFontMetricsF(rows_.Font()).horizontalAdvance(QLatin1Char('x')));
    ASSERT_GT(per_row_, 10);
  }

  // A line of one letter, `rows` rows of the view long.
  QString LineOfRows(double rows) const {
    return QString(static_cast<qsizetype>(per_row_ * rows), QLatin1Char('x'));
  }

  void SetText(const QString& text) { rows_.Apply(text_.SetText(text)); }
  // Lines added as the receive handler adds them, then shown.
  void Add(const QStringList& lines, std::vector<bool> local = {}) {
    const LineSpan span = text_.AppendLines(lines);
    local.resize(static_cast<std::size_t>(span.inserted), false);
    rows_.Apply(span, local);
    rows_.FollowNewRows();
  }
  void AddNumbered(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines.append(QStringLiteral("reply %1").arg(i));
    Add(lines);
  }

  // A point at the middle of display row `row` (counted from the view's top),
  // just right of the boundary `column` x advances from the line's start.
  QPoint At(int row, int column) const {
    const QFontMetricsF metrics(rows_.Font());
    const int x = ConsoleRows::kMargin +
                  static_cast<int>(metrics.horizontalAdvance(QString(column, QLatin1Char('x')))) +
                  1;
    return {x, ConsoleRows::kTopGap + row * rows_.RowHeight() + rows_.RowHeight() / 2};
  }

  ConsoleText text_;
  ConsoleRows rows_{text_};
  int per_row_ = 0;
};

struct CountCase {
  const char* name;
  // Each line's length in rows of the view; 0 is an empty line. The caret
  // stands at the end.
  std::vector<double> lines;
  bool composing = false;  // the input method composes at the caret
  std::vector<int> rows;   // of each line
  int displayed;
};

class ConsoleRowsCountTest : public ConsoleRowsTest,
                             public ::testing::WithParamInterface<CountCase> {};

// A wrapped line counts once per row, the rows of each line follow those of
// the line before, and an empty last row counts only while something is
// being composed in it.
TEST_P(ConsoleRowsCountTest, CountsEachLinesRows) {
  const CountCase& row = GetParam();
  QStringList lines;
  for (const double length : row.lines) lines.append(LineOfRows(length));
  SetText(lines.join(QLatin1Char('\n')));
  text_.MoveCaret(text_.End());
  if (row.composing) {
    rows_.SetPreedit({.text = QStringLiteral("ㅎ"), .formats = {}, .cursor = 1});
    rows_.Apply({text_.Caret().line, 1, 1});
  }

  std::vector<int> rows;
  std::vector<int> laid_out;
  for (int line = 0; line < text_.LineCount(); ++line) {
    rows.push_back(rows_.RowsOf(line));
    laid_out.push_back(rows_.Layout(line).lineCount());
    EXPECT_EQ(rows_.FirstRow(line), std::accumulate(rows.begin(), rows.end() - 1, 0)) << line;
    EXPECT_EQ(rows_.LineAt(rows_.FirstRow(line)), line);
  }
  EXPECT_EQ(rows, row.rows);
  EXPECT_EQ(laid_out, row.rows);
  EXPECT_EQ(rows_.TotalRows(), std::accumulate(row.rows.begin(), row.rows.end(), 0));
  EXPECT_EQ(rows_.DisplayedRows(), row.displayed);
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleRows, ConsoleRowsCountTest,
    ::testing::Values(
        CountCase{.name = "OneEmptyLineCountsNone", .lines = {0}, .rows = {1}, .displayed = 0},
        CountCase{.name = "AnEmptyLastRowDoesNotCount",
                  .lines = {0.5, 0},
                  .rows = {1, 1},
                  .displayed = 1},
        CountCase{.name = "AWrappedLineCountsOncePerRow",
                  .lines = {2.5, 0},
                  .rows = {3, 1},
                  .displayed = 3},
        CountCase{
            .name = "ALastLineWithTextCounts", .lines = {0.5, 7.5}, .rows = {1, 8}, .displayed = 9},
        CountCase{.name = "EmptyLinesBetweenCount",
                  .lines = {0.5, 0, 0, 1.5, 0},
                  .rows = {1, 1, 1, 2, 1},
                  .displayed = 5},
        CountCase{.name = "APreeditInTheEmptyLastRowCounts",
                  .lines = {0.5, 0},
                  .composing = true,
                  .rows = {1, 1},
                  .displayed = 2}),
    testsupport::CaseName());

struct LocalCase {
  const char* name;
  // From "own" (the program's line), "device" and the empty last line, the
  // caret at the start.
  std::function<LineSpan(ConsoleText&)> edit;
  std::vector<bool> local;  // each line's, after the edit
};

class ConsoleRowsLocalTest : public ConsoleRowsTest,
                             public ::testing::WithParamInterface<LocalCase> {};

// A line of the program's own keeps its colour through an edit within it;
// what the operator splits or joins is no longer the program's.
TEST_P(ConsoleRowsLocalTest, LinesKeepWhoseTheyAre) {
  SetText({});
  Add({QStringLiteral("own"), QStringLiteral("device")}, {true, false});
  ASSERT_EQ(text_.Text(), "own\ndevice\n");
  ASSERT_TRUE(rows_.IsLocal(0));
  ASSERT_FALSE(rows_.IsLocal(1));
  rows_.Apply(GetParam().edit(text_));

  std::vector<bool> local;
  for (int line = 0; line < text_.LineCount(); ++line) local.push_back(rows_.IsLocal(line));
  EXPECT_EQ(local, GetParam().local) << text_.Text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(ConsoleRows, ConsoleRowsLocalTest,
                         ::testing::Values(LocalCase{"TypedIntoItStaysTheProgramsOwn",
                                                     [](ConsoleText& text) {
                                                       text.MoveCaret({0, 1});
                                                       return text.Insert(QStringLiteral("x"));
                                                     },
                                                     {true, false, false}},
                                           LocalCase{"SplitIsNoLongerTheProgramsOwn",
                                                     [](ConsoleText& text) {
                                                       text.MoveCaret({0, 1});
                                                       return text.Insert(QStringLiteral("\n"));
                                                     },
                                                     {false, false, false, false}},
                                           LocalCase{"JoinedIsNoLongerTheProgramsOwn",
                                                     [](ConsoleText& text) {
                                                       text.MoveCaret({1, 0});
                                                       return text.EraseBack();
                                                     },
                                                     {false, false}},
                                           LocalCase{"TypingBelowLeavesIt",
                                                     [](ConsoleText& text) {
                                                       text.MoveCaret(text.End());
                                                       return text.Insert(QStringLiteral("ty"));
                                                     },
                                                     {true, false, false}}),
                         testsupport::CaseName());

TEST_F(ConsoleRowsTest, RowsAfterAnEditMoveWithIt) {
  SetText(QStringLiteral("a\nb\nc"));
  ASSERT_EQ(rows_.FirstRow(2), 2);
  text_.MoveCaret({0, 1});
  rows_.Apply(text_.Insert(LineOfRows(2.5)));
  EXPECT_EQ(rows_.RowsOf(0), 3);
  EXPECT_EQ(rows_.FirstRow(1), 3);
  EXPECT_EQ(rows_.FirstRow(2), 4);
  EXPECT_EQ(rows_.TotalRows(), 5);
  EXPECT_EQ(rows_.LineAt(2), 0);
  EXPECT_EQ(rows_.LineAt(4), 2);
  EXPECT_EQ(rows_.LineAt(5), 3);  // past the last row
}

struct FollowCase {
  const char* name;
  int lines_before;
  // Where the operator puts the view before the new lines come.
  std::function<void(ConsoleRows&)> move = [](ConsoleRows&) {};
  bool follows;  // the view moves on to the new last row, or stays
};

class ConsoleRowsFollowTest : public ConsoleRowsTest,
                              public ::testing::WithParamInterface<FollowCase> {};

// The view follows the newest row only while it shows the last one: put
// anywhere else, it stays there, chunk after chunk, and only the range grows.
TEST_P(ConsoleRowsFollowTest, NewRowsMoveTheViewOnlyFromTheEnd) {
  const FollowCase& row = GetParam();
  AddNumbered(row.lines_before);
  ASSERT_EQ(rows_.Top(), rows_.LastTop()) << "lines that came at the end are followed";
  row.move(rows_);
  const int top = rows_.Top();
  for (int chunk = 1; chunk <= 3; ++chunk) {
    AddNumbered(4);
    EXPECT_EQ(rows_.LastTop(), std::max(0, rows_.TotalRows() - rows_.VisibleRows()));
    EXPECT_EQ(rows_.Top(), row.follows ? rows_.LastTop() : top) << "chunk " << chunk;
    EXPECT_EQ(rows_.ShowsLastRow(), row.follows) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleRows, ConsoleRowsFollowTest,
    ::testing::Values(
        FollowCase{.name = "AtTheEnd", .lines_before = 100, .follows = true},
        FollowCase{.name = "ScrolledUp",
                   .lines_before = 100,
                   .move = [](ConsoleRows& rows) { rows.ScrollTo(5); },
                   .follows = false},
        FollowCase{.name = "ARowUp",
                   .lines_before = 100,
                   .move = [](ConsoleRows& rows) { rows.ScrollTo(rows.LastTop() - 1); },
                   .follows = false},
        FollowCase{.name = "AtTheTop",
                   .lines_before = 100,
                   .move = [](ConsoleRows& rows) { rows.ScrollTo(0); },
                   .follows = false},
        FollowCase{.name = "BackAtTheEnd",
                   .lines_before = 100,
                   .move =
                       [](ConsoleRows& rows) {
                         rows.ScrollTo(5);
                         rows.ScrollTo(rows.LastTop());
                       },
                   .follows = true},
        FollowCase{.name = "BroughtBackByARowInView",
                   .lines_before = 100,
                   .move =
                       [](ConsoleRows& rows) {
                         rows.ScrollTo(5);
                         rows.ScrollToRow(rows.TotalRows() - 1);
                       },
                   .follows = true},
        FollowCase{.name = "FewerRowsThanTheViewFillIt", .lines_before = 3, .follows = true}),
    testsupport::CaseName());

struct ScrollCase {
  const char* name;
  int top;  // of 100 rows
  // The row to bring into view and the view's top after, given the rows
  // wholly in view.
  std::function<int(int visible)> row;
  std::function<int(int visible)> top_after;
};

class ConsoleRowsScrollTest : public ConsoleRowsTest,
                              public ::testing::WithParamInterface<ScrollCase> {};

// A row out of view is brought in at the nearer edge, by as little as it
// takes; a row in view leaves the view where it is.
TEST_P(ConsoleRowsScrollTest, BringsARowIntoViewByAsLittleAsItTakes) {
  SetText({});
  AddNumbered(99);
  ASSERT_EQ(rows_.TotalRows(), 100);
  rows_.ScrollTo(GetParam().top);
  ASSERT_EQ(rows_.Top(), GetParam().top);
  const int visible = rows_.VisibleRows();
  rows_.ScrollToRow(GetParam().row(visible));
  EXPECT_EQ(rows_.Top(), GetParam().top_after(visible));
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleRows, ConsoleRowsScrollTest,
    ::testing::Values(
        ScrollCase{"AboveTheView", 50, [](int) { return 40; }, [](int) { return 40; }},
        ScrollCase{"TheTopRow", 50, [](int) { return 50; }, [](int) { return 50; }},
        ScrollCase{"TheBottomRow", 50, [](int v) { return 50 + v - 1; }, [](int) { return 50; }},
        ScrollCase{"JustBelowTheView", 50, [](int v) { return 50 + v; }, [](int) { return 51; }},
        ScrollCase{"FarBelowTheView", 10, [](int v) { return 10 + v + 20; },
                   [](int) { return 31; }}),
    testsupport::CaseName());

TEST_F(ConsoleRowsTest, TheViewNeverGoesPastItsRange) {
  SetText({});
  AddNumbered(99);
  rows_.ScrollTo(-3);
  EXPECT_EQ(rows_.Top(), 0);
  rows_.ScrollTo(1000);
  EXPECT_EQ(rows_.Top(), rows_.LastTop());
  EXPECT_EQ(rows_.LastTop(), 100 - rows_.VisibleRows());

  // Fewer rows: the range shrinks and a view past it comes back to its end.
  SetText(QStringLiteral("a\nb"));
  rows_.FitRange();
  EXPECT_EQ(rows_.LastTop(), 0);
  EXPECT_EQ(rows_.Top(), 0);
}

struct PlaceCase {
  const char* name;
  int row;     // the display row the point is on
  int column;  // x advances from the line's start
  TextPlace place;
  TextPlace caret = {};
  QString preedit = {};  // composed at the caret
};

class ConsoleRowsPlaceTest : public ConsoleRowsTest,
                             public ::testing::WithParamInterface<PlaceCase> {};

// Over "ab", a line of two and a half rows and "cd": the place under a
// point, on whichever row of a wrapped line, and the caret's own rectangle
// where that place is. A preedit's width is no part of the text.
TEST_P(ConsoleRowsPlaceTest, PointsAtThePlaceUnderThem) {
  const PlaceCase& row = GetParam();
  SetText("ab\n" + LineOfRows(2.5) + "\ncd");
  ASSERT_EQ(rows_.RowsOf(1), 3);
  text_.MoveCaret(row.caret);
  if (!row.preedit.isEmpty()) {
    rows_.SetPreedit(
        {.text = row.preedit, .formats = {}, .cursor = static_cast<int>(row.preedit.size())});
    rows_.Apply({row.caret.line, 1, 1});
  }
  // In the table, a column of the wrapped line counts from the row's start.
  TextPlace expected = row.place;
  if (expected.line == 1) expected.column += (row.row - 1) * per_row_;
  const TextPlace place = rows_.PlaceAt(At(row.row, row.column));
  EXPECT_EQ(place, expected);

  if (!row.preedit.isEmpty()) return;
  const int shown_row = std::min(row.row, rows_.TotalRows() - 1);
  EXPECT_EQ(rows_.RowOf(place), shown_row);
  text_.MoveCaret(place);
  EXPECT_EQ(rows_.CaretRect().top(), rows_.RowTop(shown_row));
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleRows, ConsoleRowsPlaceTest,
    ::testing::Values(
        PlaceCase{.name = "InAShortLine", .row = 0, .column = 1, .place = {0, 1}},
        PlaceCase{.name = "RightOfAShortLine", .row = 0, .column = 50, .place = {0, 2}},
        PlaceCase{.name = "OnAWrappedLinesFirstRow", .row = 1, .column = 3, .place = {1, 3}},
        PlaceCase{.name = "OnAWrappedLinesSecondRow", .row = 2, .column = 3, .place = {1, 3}},
        PlaceCase{.name = "OnAWrappedLinesLastRow", .row = 3, .column = 7, .place = {1, 7}},
        PlaceCase{.name = "BelowTheText", .row = 9, .column = 1, .place = {2, 1}},
        PlaceCase{.name = "BeforeAPreedit",
                  .row = 0,
                  .column = 0,
                  .place = {0, 0},
                  .caret = {0, 1},
                  .preedit = QStringLiteral("xx")},
        PlaceCase{.name = "InAPreeditIsTheCaret",
                  .row = 0,
                  .column = 2,
                  .place = {0, 1},
                  .caret = {0, 1},
                  .preedit = QStringLiteral("xx")},
        PlaceCase{.name = "PastAPreedit",
                  .row = 0,
                  .column = 4,
                  .place = {0, 2},
                  .caret = {0, 1},
                  .preedit = QStringLiteral("xx")}),
    testsupport::CaseName());

TEST_F(ConsoleRowsTest, TheGapAboveTheFirstRowIsTheFirstRows) {
  SetText(QStringLiteral("ab\ncd"));
  EXPECT_EQ(rows_.PlaceAt(QPoint(At(0, 1).x(), 0)), (TextPlace{0, 1}));
}

// A column that stands for the end of the line.
constexpr int kLineEnd = 1000;

struct RowEndCase {
  const char* name;
  // In a line of two and a half rows: the row and the column in it (-1 the
  // last of the row before).
  TextPlace place;
  bool end;
  TextPlace expected;
};

class ConsoleRowsRowEndTest : public ConsoleRowsTest,
                              public ::testing::WithParamInterface<RowEndCase> {};

// Home and End go to the ends of the row the caret is on: the end of a
// wrapped row stays before its last character, which the next row would
// otherwise begin with.
TEST_P(ConsoleRowsRowEndTest, GoesToTheEndsOfTheRow) {
  SetText(LineOfRows(2.5));
  const auto at = [this](TextPlace place) {
    if (place.column == kLineEnd) return text_.End();
    return TextPlace{0, place.line * per_row_ + place.column};
  };
  EXPECT_EQ(rows_.RowStartOrEnd(at(GetParam().place), GetParam().end), at(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(ConsoleRows, ConsoleRowsRowEndTest,
                         ::testing::Values(RowEndCase{"StartOfTheFirstRow", {0, 5}, false, {0, 0}},
                                           RowEndCase{"EndOfTheFirstRow", {0, 5}, true, {1, -1}},
                                           RowEndCase{"StartOfAMiddleRow", {1, 5}, false, {1, 0}},
                                           RowEndCase{"EndOfAMiddleRow", {1, 5}, true, {2, -1}},
                                           RowEndCase{
                                               "EndOfTheLastRow", {2, 5}, true, {2, kLineEnd}},
                                           RowEndCase{"StartOfTheLastRow", {2, 5}, false, {2, 0}}),
                         testsupport::CaseName());

}  // namespace
}  // namespace windowtest
