#include "window/console/console_rows.h"

#include <QColor>
#include <QFontMetrics>
#include <QPointF>
#include <QTextCharFormat>
#include <QTextOption>
#include <algorithm>
#include <iterator>
#include <utility>

namespace window {

ConsoleRows::ConsoleRows(const ConsoleText& text) : text_(text) {}

ConsoleRows::~ConsoleRows() = default;

void ConsoleRows::SetFont(const QFont& font) {
  font_ = font;
  row_height_ = std::max(1, QFontMetrics(font).height());
}

void ConsoleRows::SetViewSize(QSize size) {
  view_size_ = size;
}

qreal ConsoleRows::WrapWidth() const {
  return std::max(1, view_size_.width() - 2 * kMargin);
}

int ConsoleRows::VisibleRows() const {
  return std::max(1, (view_size_.height() - kTopGap) / row_height_);
}

void ConsoleRows::LayOut(int line) {
  LaidOutLine& laid_out = laid_out_[line];
  // A line of printable ASCII that fits one row needs no layout to be
  // counted or drawn, only to find its characters' places.
  if (!ComposingIn(line) && one_row_ && one_row_(text_.Line(line), WrapWidth())) {
    laid_out.layout_if_made.reset();
    laid_out.rows = 1;
    return;
  }
  laid_out.layout_if_made = MakeLayout(line);
  laid_out.rows = std::max(laid_out.layout_if_made->lineCount(), 1);
}

std::unique_ptr<QTextLayout> ConsoleRows::MakeLayout(int line) const {
  auto layout = std::make_unique<QTextLayout>(text_.Line(line), font_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  // Keeps each row's shaped text, so a paint does not shape it again.
  layout->setCacheEnabled(true);
  QList<QTextLayout::FormatRange> formats;
  const bool preedit_here = ComposingIn(line);
  if (laid_out_[line].local) {
    QTextCharFormat own;
    own.setForeground(QColor(kLocalLineColour));
    const auto length = text_.Line(line).size() + (preedit_here ? preedit_.text.size() : 0);
    formats.append({0, static_cast<int>(length), own});
  }
  if (preedit_here) {
    const int at = text_.Caret().column;
    layout->setPreeditArea(at, preedit_.text);
    // The input method's look for its syllable, placed in the line.
    for (QTextLayout::FormatRange range : preedit_.formats) {
      range.start += at;
      formats.append(range);
    }
  }
  if (!formats.isEmpty()) layout->setFormats(formats);
  const qreal width = WrapWidth();
  int rows = 0;
  layout->beginLayout();
  for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
    row.setLineWidth(width);
    row.setPosition(QPointF(0, rows * row_height_));
    ++rows;
  }
  layout->endLayout();
  return layout;
}

const QTextLayout& ConsoleRows::Layout(int line) const {
  const LaidOutLine& laid_out = laid_out_[line];
  if (!laid_out.layout_if_made) laid_out.layout_if_made = MakeLayout(line);
  return *laid_out.layout_if_made;
}

void ConsoleRows::LayOutAll() {
  laid_out_.resize(static_cast<std::size_t>(text_.LineCount()));
  for (int line = 0; line < text_.LineCount(); ++line) LayOut(line);
  row_starts_.assign(1, 0);
  CountRowsFrom(0);
  FitRange();
}

void ConsoleRows::Forget() {
  laid_out_.clear();
  preedit_ = {};
}

void ConsoleRows::CountRowsFrom(int line) {
  row_starts_.resize(laid_out_.size() + 1);
  for (std::size_t i = static_cast<std::size_t>(line); i < laid_out_.size(); ++i) {
    row_starts_[i + 1] = row_starts_[i] + laid_out_[i].rows;
  }
}

void ConsoleRows::Apply(const LineSpan& span, const std::vector<bool>& local) {
  std::vector<LaidOutLine> fresh(static_cast<std::size_t>(span.inserted));
  for (int i = 0; i < span.inserted; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (!local.empty()) {
      fresh[at].local = at < local.size() && local[at];
    } else if (span.removed == span.inserted) {
      fresh[at].local = laid_out_[span.first + i].local;
    }
  }
  const auto first = laid_out_.begin() + span.first;
  laid_out_.erase(first, first + span.removed);
  laid_out_.insert(laid_out_.begin() + span.first, std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
  for (int line = span.first; line < span.first + span.inserted; ++line) LayOut(line);
  CountRowsFrom(span.first);
}

void ConsoleRows::MovePreeditFrom(int line) {
  // A preedit is laid out in the caret's line: it leaves the line the caret
  // left for the one it is on now.
  if (!Composing() || text_.Caret().line == line) return;
  Apply({line, 1, 1});
  Apply({text_.Caret().line, 1, 1});
}

int ConsoleRows::LineAt(int row) const {
  const auto after = std::upper_bound(row_starts_.begin(), row_starts_.end(), row);
  return std::max(0, static_cast<int>(after - row_starts_.begin()) - 1);
}

int ConsoleRows::DisplayedRows() const {
  const bool last_row_empty = text_.Line(text_.LineCount() - 1).isEmpty() && !Composing();
  return last_row_empty ? TotalRows() - 1 : TotalRows();
}

int ConsoleRows::LayoutPosition(TextPlace place) const {
  // A preedit stands at the caret in the caret's line, and the caret at the
  // input method's cursor in it.
  const TextPlace caret = text_.Caret();
  if (!Composing() || place.line != caret.line || place.column < caret.column) {
    return place.column;
  }
  if (place == caret) return place.column + preedit_.cursor;
  return place.column + static_cast<int>(preedit_.text.size());
}

QTextLine ConsoleRows::LayoutRow(TextPlace place) const {
  const QTextLayout& layout = Layout(place.line);
  const QTextLine row = layout.lineForTextPosition(LayoutPosition(place));
  return row.isValid() ? row : layout.lineAt(layout.lineCount() - 1);
}

int ConsoleRows::RowOf(TextPlace place) const {
  const QTextLine row = LayoutRow(place);
  return row_starts_[place.line] + (row.isValid() ? row.lineNumber() : 0);
}

TextPlace ConsoleRows::PlaceAtRow(int row, int x) const {
  row = std::clamp(row, 0, TotalRows() - 1);
  const int line = LineAt(row);
  const QTextLayout& layout = Layout(line);
  const int within = std::min(row - row_starts_[line], layout.lineCount() - 1);
  if (within < 0) return {line, 0};
  int column = layout.lineAt(within).xToCursor(x - kMargin);
  // Past the caret, a preedit's width is no part of the text.
  const TextPlace caret = text_.Caret();
  if (Composing() && line == caret.line && column > caret.column) {
    column = std::max(caret.column, column - static_cast<int>(preedit_.text.size()));
  }
  return text_.Clamped({line, column});
}

TextPlace ConsoleRows::RowStartOrEnd(TextPlace place, bool end) const {
  const QTextLayout& layout = Layout(place.line);
  const QTextLine row = layout.lineForTextPosition(place.column);
  if (!row.isValid())
    return {place.line, end ? static_cast<int>(text_.Line(place.line).size()) : 0};
  if (!end) return {place.line, row.textStart()};
  const bool last_row = row.lineNumber() == layout.lineCount() - 1;
  // The end of a wrapped row is the start of the next: stay before its last character.
  const int column = row.textStart() + row.textLength() - (last_row ? 0 : 1);
  return {place.line, std::max(column, row.textStart())};
}

TextPlace ConsoleRows::PlaceAt(QPoint point) const {
  // The gap above the first row belongs to the first row.
  return PlaceAtRow(top_ + std::max(0, point.y() - kTopGap) / row_height_, point.x());
}

QRect ConsoleRows::CaretRect() const {
  const TextPlace caret = text_.Caret();
  const QTextLine row = LayoutRow(caret);
  const qreal x = row.isValid() ? row.cursorToX(LayoutPosition(caret)) : 0;
  const int y = LineTop(caret.line) + (row.isValid() ? row.lineNumber() : 0) * row_height_;
  return {kMargin + static_cast<int>(x) - 1, y, 3, row_height_};
}

QRect ConsoleRows::CharacterRect(TextPlace place) const {
  place = text_.Clamped(place);
  const TextPlace next = text_.After(place);
  const QTextLine row = LayoutRow(place);
  if (!row.isValid()) return {kMargin, LineTop(place.line), 0, row_height_};
  const qreal x = row.cursorToX(LayoutPosition(place));
  // A character at a row's end ends where the row does.
  const bool next_on_row =
      next.line == place.line && next != place && LayoutRow(next).lineNumber() == row.lineNumber();
  const qreal end = next_on_row ? row.cursorToX(LayoutPosition(next)) : row.naturalTextWidth();
  const int y = LineTop(place.line) + row.lineNumber() * row_height_;
  // A line end is a character too, a pixel wide.
  return {kMargin + static_cast<int>(x), y, std::max(1, static_cast<int>(end - x)), row_height_};
}

int ConsoleRows::ScrollMaximum() const {
  return std::max(0, TotalRows() - VisibleRows());
}

void ConsoleRows::ScrollTo(int top) {
  top_ = std::clamp(top, 0, last_top_);
}

void ConsoleRows::ScrollToRow(int row) {
  if (row < top_) {
    ScrollTo(row);
  } else if (row >= top_ + VisibleRows()) {
    ScrollTo(row - VisibleRows() + 1);
  }
}

void ConsoleRows::FitRange() {
  last_top_ = ScrollMaximum();
  top_ = std::min(top_, last_top_);
}

void ConsoleRows::FollowNewRows() {
  // The range is still the one last fitted: at its end, the view showed the
  // last row.
  const bool following = ShowsLastRow();
  FitRange();
  if (following) top_ = last_top_;
}

}  // namespace window
