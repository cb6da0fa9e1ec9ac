#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <compare>

namespace window {

// A place in the console's text: a line, and a UTF-16 unit within it (0 is
// before its first character, the line's length after its last). The caret
// and the anchor only ever stand between two characters as the operator sees
// them (grapheme clusters), never inside an emoji or a letter and its accent.
struct TextPlace {
  int line = 0;
  int column = 0;

  friend auto operator<=>(const TextPlace&, const TextPlace&) = default;
};

// What an edit did to the list of lines, for whoever keeps something per
// line: `removed` lines from `first` on were replaced by `inserted` lines.
struct LineSpan {
  int first = 0;
  int removed = 0;
  int inserted = 0;
};

// The console's text as a memo holds it: a list of lines, never empty, with
// the caret and the other end of the selection (the anchor) in it. It knows
// nothing of rows or pixels; the widget lays the lines out.
class ConsoleText {
 public:
  ConsoleText();

  int LineCount() const { return static_cast<int>(lines_.size()); }
  const QString& Line(int line) const { return lines_[line]; }
  // The lines joined with LF, as a plain-text editor gives its text.
  QString Text() const;
  // Replaces everything; the caret goes to the start.
  LineSpan SetText(const QString& text);
  // Leaves one empty line, the caret on it.
  LineSpan Clear();

  // Adds lines the way a memo's line list does: after the last line, which
  // is left empty for the caret unless it holds text already. A caret at the
  // end, with nothing selected, stays at the end; a caret or a selection the
  // operator put elsewhere stays where it is, on the same text.
  LineSpan AppendLines(const QStringList& lines);

  TextPlace Caret() const { return caret_; }
  TextPlace Anchor() const { return anchor_; }
  TextPlace End() const;
  bool CaretAtEnd() const { return caret_ == End(); }
  bool HasSelection() const { return caret_ != anchor_; }
  // The selection's first and last place, in text order.
  TextPlace SelectionStart() const { return std::min(caret_, anchor_); }
  TextPlace SelectionEnd() const { return std::max(caret_, anchor_); }
  QString SelectedText() const;

  // Moves the caret to `place` (kept inside the text, at the start of the
  // character it falls in); the anchor follows unless `select` extends the
  // selection.
  void MoveCaret(TextPlace place, bool select = false);
  // Puts the anchor and the caret at once, each kept as MoveCaret keeps it.
  void Select(TextPlace anchor, TextPlace caret);
  void SelectAll();
  // One character back or on, over line ends.
  TextPlace Before(TextPlace place) const;
  TextPlace After(TextPlace place) const;
  // The place kept inside the text and at the start of its character.
  TextPlace Clamped(TextPlace place) const;

  // Places as offsets into Text(), in UTF-16 units, and back.
  int Length() const;
  int OffsetOf(TextPlace place) const;
  TextPlace PlaceOf(int offset) const;

  // The edits an operator makes at the caret; each replaces the selection
  // if there is one. Text with LF in it splits the line there.
  LineSpan Insert(const QString& text);
  LineSpan EraseBack();
  LineSpan EraseForward();
  LineSpan EraseSelection();

 private:
  QStringList lines_;
  TextPlace caret_;
  TextPlace anchor_;
};

}  // namespace window
