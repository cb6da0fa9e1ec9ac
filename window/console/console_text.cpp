/*
 * Holds the console's text as a list of lines that never becomes empty, with a caret and an anchor
 * that bound the selection. Places given by callers pass through Clamped before use, which keeps
 * them inside the text and at the start of a character. An edit returns the span of lines it
 * touched: the first, how many were replaced and how many stand there now. Insert and the
 * single-character erasures all go through EraseSelection.
 */
#include "window/console/console_text.h"

#include <QLatin1Char>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace window {

namespace {

// Between two ASCII characters other than CR LF there is always a character
// boundary: most of the console's text needs no boundary finder.
bool PlainAt(const QString& line, int column) {
  // Reads on both sides of the column, so callers first rule out the line's start and end.
  const char16_t before = line[column - 1].unicode();
  const char16_t after = line[column].unicode();
  return before < 0x80 && after < 0x80 && !(before == u'\r' && after == u'\n');
}

// The start of the character (grapheme cluster) that `column` falls in.
int CharacterStart(const QString& line, int column) {
  if (column <= 0 || column >= line.size() || PlainAt(line, column)) return column;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
  finder.setPosition(column);
  if (finder.isAtBoundary()) return column;
  return static_cast<int>(finder.toPreviousBoundary());
}

// The character boundary one character before or after `column`.
int NextCharacter(const QString& line, int column, bool forward) {
  const int next = forward ? column + 1 : column - 1;
  if (next <= 0 || next >= line.size() || PlainAt(line, next)) {
    return std::clamp(next, 0, static_cast<int>(line.size()));
  }
  // Reached when the neighbouring position may lie inside a cluster: from column 0 of an e
  // followed by a combining accent, forward gives 2, not 1.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
  finder.setPosition(column);
  const qsizetype found = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
  return found < 0 ? (forward ? static_cast<int>(line.size()) : 0) : static_cast<int>(found);
}

}  // namespace

ConsoleText::ConsoleText() : lines_{QString()} {}

QString ConsoleText::Text() const {
  return lines_.join(QLatin1Char('\n'));
}

LineSpan ConsoleText::SetText(const QString& text) {
  // Taken before the lines are replaced, while LineCount still gives the old number.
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
  // Has to be read before the lines change, since afterwards the old end is no longer the end.
  const bool caret_at_end = CaretAtEnd() && !HasSelection();
  LineSpan span{LineCount(), 0, static_cast<int>(lines.size())};
  // An empty last line is replaced and put back after the new ones: "a" and an empty line, with x
  // and y added, become a, x, y and an empty line, a span of first 1, removed 1, inserted 3. A
  // last line with text stays, and no empty line is added.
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
  // A caret at the end stays there, after the new lines. Any other place
  // still names the same text: only the empty last line was replaced, and a
  // place at its start is now the start of the first new line.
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
  const QString& line = lines_[place.line];
  place.column = CharacterStart(line, std::clamp(place.column, 0, static_cast<int>(line.size())));
  return place;
}

void ConsoleText::MoveCaret(TextPlace place, bool select) {
  caret_ = Clamped(place);
  if (!select) anchor_ = caret_;
}

void ConsoleText::Select(TextPlace anchor, TextPlace caret) {
  anchor_ = Clamped(anchor);
  caret_ = Clamped(caret);
}

int ConsoleText::Length() const {
  return OffsetOf(End());
}

int ConsoleText::OffsetOf(TextPlace place) const {
  place = Clamped(place);
  int offset = place.column;
  for (int line = 0; line < place.line; ++line) offset += static_cast<int>(lines_[line].size()) + 1;
  return offset;
}

TextPlace ConsoleText::PlaceOf(int offset) const {
  offset = std::max(offset, 0);
  for (int line = 0; line < LineCount(); ++line) {
    const int length = static_cast<int>(lines_[line].size());
    if (offset <= length) return Clamped({line, offset});
    offset -= length + 1;
  }
  return End();
}

void ConsoleText::SelectAll() {
  anchor_ = {};
  caret_ = End();
}

TextPlace ConsoleText::Before(TextPlace place) const {
  place = Clamped(place);
  if (place.column > 0) return {place.line, NextCharacter(lines_[place.line], place.column, false)};
  if (place.line > 0) return {place.line - 1, static_cast<int>(lines_[place.line - 1].size())};
  return place;
}

TextPlace ConsoleText::After(TextPlace place) const {
  place = Clamped(place);
  if (place.column < lines_[place.line].size()) {
    return {place.line, NextCharacter(lines_[place.line], place.column, true)};
  }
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
  // Measured after the head is prepended and before the tail is appended, so the caret lands right
  // after the inserted text. Putting "x", LF, "y" into "abcd" at column 2 gives "abx" and "ycd",
  // with the caret at column 1 of the second.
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
    // The anchor stays behind, so the character becomes a selection for EraseSelection to remove.
    // At column 0 that selection is the line break, and the two lines join.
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
