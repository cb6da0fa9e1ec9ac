#pragma once

#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QTextLine>
#include <functional>
#include <memory>
#include <vector>

#include "window/console/console_text.h"

namespace window {

// The console's text as the rows a view shows, and the view's place over
// them, as a terminal's screen window keeps them: each line laid out at the
// view's width and its rows counted, the view following the newest row while
// it shows the last one and staying where it was put otherwise. It paints
// nothing and knows no widget: the console draws the rows it gives, and its
// scroll bar shows the view's place.
class ConsoleRows {
 public:
  // The colour of the program's own lines: the status line's blue.
  static constexpr QRgb kLocalLineColour = 0x0000ff;
  // Rows start this far below the view's top edge, and lines this far in
  // from its left and right.
  static constexpr int kTopGap = 2;
  static constexpr int kMargin = 4;

  // Whether a line takes one row of `width` for certain without being laid
  // out (the glyph cells know; console_glyph_cells.h).
  using OneRowTest = std::function<bool(QStringView line, qreal width)>;

  // The input method's syllable being composed, shown at the caret in the
  // caret's line, with its look and its cursor (a position in it).
  struct Preedit {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    int cursor = 0;
  };

  // The rows of `text`, which they read and never change; every edit of it
  // is brought in with Apply.
  explicit ConsoleRows(const ConsoleText& text);
  ~ConsoleRows();
  ConsoleRows(const ConsoleRows&) = delete;
  ConsoleRows& operator=(const ConsoleRows&) = delete;

  // What the rows are made of: the font (whose height is a row's), the
  // view's size, and which lines need no layout. Each holds for the lines
  // laid out after it; LayOutAll lays out every one again.
  void SetFont(const QFont& font);
  void SetViewSize(QSize size);
  void SetOneRowTest(OneRowTest one_row) { one_row_ = std::move(one_row); }
  // Lays every line out again, each keeping whether it is the program's own,
  // and fits the view's range to the rows.
  void LayOutAll();
  // Brings the layouts and row counts in line with an edit of the text. The
  // lines put in are the program's own where `local` says so, one flag a
  // line. Without flags, lines edited within keep what they were, and lines
  // split or joined are no longer the program's: what the operator types
  // never takes its colour from a line next to it.
  void Apply(const LineSpan& span, const std::vector<bool>& local = {});
  // Forgets every line and the preedit, before the text is replaced; then
  // LayOutAll.
  void Forget();

  // The preedit, laid out when the caret's line is next applied.
  void SetPreedit(Preedit preedit) { preedit_ = std::move(preedit); }
  bool Composing() const { return !preedit_.text.isEmpty(); }
  bool ComposingIn(int line) const { return Composing() && line == text_.Caret().line; }
  // After the caret moved from `line`: the preedit leaves that line's layout
  // for the caret's line.
  void MovePreeditFrom(int line);

  const QFont& Font() const { return font_; }
  int RowHeight() const { return row_height_; }
  // The width lines wrap at, inside the margins.
  qreal WrapWidth() const;
  // Rows wholly in view, at least one.
  int VisibleRows() const;

  // Lines and the rows they take.
  bool IsLocal(int line) const { return laid_out_[line].local; }
  int RowsOf(int line) const { return laid_out_[line].rows; }
  int FirstRow(int line) const { return row_starts_[line]; }
  // The line `row` is on; the line count past the last row.
  int LineAt(int row) const;
  int TotalRows() const { return row_starts_.back(); }
  // Rows as the console counts them: a wrapped line once per row, and an
  // empty last row not at all.
  int DisplayedRows() const;
  // Where a line's characters are, laid out on first asking for a line that
  // needed no layout to be counted.
  const QTextLayout& Layout(int line) const;

  // Places in the rows. A place's position in its line's layout (after a
  // preedit before it) and the layout row it is on; the display row of a
  // place; the place on display row `row` (kept inside the text) at view x;
  // the start or end of the row a place is on.
  int LayoutPosition(TextPlace place) const;
  QTextLine LayoutRow(TextPlace place) const;
  int RowOf(TextPlace place) const;
  TextPlace PlaceAtRow(int row, int x) const;
  TextPlace RowStartOrEnd(TextPlace place, bool end) const;

  // Where things are on the view: a row's or a line's top, the text place
  // under a point, the caret's rectangle and the rectangle of the character
  // that starts at `place`.
  int RowTop(int row) const { return kTopGap + (row - top_) * row_height_; }
  int LineTop(int line) const { return RowTop(row_starts_[line]); }
  TextPlace PlaceAt(QPoint point) const;
  QRect CaretRect() const;
  QRect CharacterRect(TextPlace place) const;

  // The view: the row at its top, and the top at which it shows the last
  // row, as the range was last fitted. Past that range the view never goes.
  int Top() const { return top_; }
  int LastTop() const { return last_top_; }
  bool ShowsLastRow() const { return top_ >= last_top_; }
  void ScrollTo(int top);
  // Scrolls as little as brings `row` into view.
  void ScrollToRow(int row);
  // Fits the range to the rows; the view stays, unless past the new end.
  void FitRange();
  // After new rows: the range fitted, and a view that showed the last row
  // moved on to the new last row.
  void FollowNewRows();

 private:
  // One line's layout, wrapped at the present width.
  struct LaidOutLine {
    // None yet for a line of one row that needs no layout: made when
    // something asks where its characters are (Layout).
    mutable std::unique_ptr<QTextLayout> layout_if_made;
    int rows = 1;
    bool local = false;  // the program's own
  };

  // Counts line's rows, laying it out unless it takes one row for certain.
  void LayOut(int line);
  std::unique_ptr<QTextLayout> MakeLayout(int line) const;
  void CountRowsFrom(int line);
  int ScrollMaximum() const;

  const ConsoleText& text_;
  std::vector<LaidOutLine> laid_out_;
  // The first row of each line, and the row count after the last.
  std::vector<int> row_starts_{0};
  QFont font_;
  int row_height_ = 1;
  QSize view_size_;
  OneRowTest one_row_;
  Preedit preedit_;
  int top_ = 0;
  int last_top_ = 0;
};

}  // namespace window
