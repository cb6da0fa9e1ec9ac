#include "window/console/console_text.h"

#include <QLatin1Char>
#include <algorithm>

namespace window {

ConsoleText::ConsoleText() : lines_{QString()} {}

QString ConsoleText::Text() const {
  return lines_.join(QLatin1Char('\n'));
}

LineSpan ConsoleText::SetText(const QString& text) {
  const LineSpan span{0, LineCount(), 0};
  lines_ = text.split(QLatin1Char('\n'));
  caret_ = anchor_ = {};
  return {span.first, span.removed, LineCount()};
}

LineSpan ConsoleText::Clear() {
  return SetText({});
}

TextPlace ConsoleText::End() const {
  return {LineCount() - 1, static_cast<int>(lines_.back().size())};
}

LineSpan ConsoleText::AppendLines(const QStringList& lines) {
  if (lines.isEmpty()) return {LineCount(), 0, 0};
  const bool caret_at_end = CaretAtEnd();
  LineSpan span{LineCount(), 0, static_cast<int>(lines.size())};
  if (lines_.back().isEmpty()) {
    span.first = LineCount() - 1;
    span.removed = 1;
    lines_.removeLast();
    lines_.append(lines);
    lines_.append(QString());
    span.inserted += 1;
  } else {
    lines_.append(lines);
  }
  // A caret at the end stays there, after the new lines.
  if (caret_at_end) caret_ = anchor_ = End();
  return span;
}

QString ConsoleText::SelectedText() const {
  const TextPlace from = SelectionStart();
  const TextPlace to = SelectionEnd();
  if (from.line == to.line) return lines_[from.line].mid(from.column, to.column - from.column);
  QStringList parts{lines_[from.line].mid(from.column)};
  for (int line = from.line + 1; line < to.line; ++line) parts.append(lines_[line]);
  parts.append(lines_[to.line].left(to.column));
  return parts.join(QLatin1Char('\n'));
}

TextPlace ConsoleText::Clamped(TextPlace place) const {
  place.line = std::clamp(place.line, 0, LineCount() - 1);
  place.column = std::clamp(place.column, 0, static_cast<int>(lines_[place.line].size()));
  return place;
}

void ConsoleText::MoveCaret(TextPlace place, bool select) {
  caret_ = Clamped(place);
  if (!select) anchor_ = caret_;
}

void ConsoleText::SelectAll() {
  anchor_ = {};
  caret_ = End();
}

TextPlace ConsoleText::Before(TextPlace place) const {
  place = Clamped(place);
  if (place.column > 0) return {place.line, place.column - 1};
  if (place.line > 0) return {place.line - 1, static_cast<int>(lines_[place.line - 1].size())};
  return place;
}

TextPlace ConsoleText::After(TextPlace place) const {
  place = Clamped(place);
  if (place.column < lines_[place.line].size()) return {place.line, place.column + 1};
  if (place.line + 1 < LineCount()) return {place.line + 1, 0};
  return place;
}

LineSpan ConsoleText::EraseSelection() {
  if (!HasSelection()) return {caret_.line, 0, 0};
  const TextPlace from = SelectionStart();
  const TextPlace to = SelectionEnd();
  const LineSpan span{from.line, to.line - from.line + 1, 1};
  lines_[from.line] = lines_[from.line].left(from.column) + lines_[to.line].mid(to.column);
  lines_.remove(from.line + 1, to.line - from.line);
  caret_ = anchor_ = from;
  return span;
}

LineSpan ConsoleText::Insert(const QString& text) {
  const LineSpan erased = EraseSelection();
  const QString& line = lines_[caret_.line];
  const QString tail = line.mid(caret_.column);
  QStringList parts = text.split(QLatin1Char('\n'));
  parts.first().prepend(line.left(caret_.column));
  const int last_column = static_cast<int>(parts.last().size());
  parts.last().append(tail);
  const int first = caret_.line;
  lines_[first] = parts.first();
  for (int i = 1; i < parts.size(); ++i) lines_.insert(first + i, parts[i]);
  caret_ = anchor_ = {first + static_cast<int>(parts.size()) - 1, last_column};
  // One span for both steps: the lines the erase left, as the insert changed them.
  return {first, std::max(erased.removed, 1), static_cast<int>(parts.size())};
}

LineSpan ConsoleText::EraseBack() {
  if (!HasSelection()) {
    if (caret_ == TextPlace{}) return {0, 0, 0};
    caret_ = Before(caret_);
  }
  return EraseSelection();
}

LineSpan ConsoleText::EraseForward() {
  if (!HasSelection()) {
    if (caret_ == End()) return {caret_.line, 0, 0};
    caret_ = After(caret_);
  }
  return EraseSelection();
}

}  // namespace window
