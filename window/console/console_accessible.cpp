/*
 * Translates between the character offsets of Qt's accessibility interfaces and the console's own
 * text places. Queries read the console's text directly, while selections, edits and scrolling go
 * through the console's methods. No text, caret or selection is kept here, so each answer reflects
 * the console at the time of the call.
 */
#include "window/console/console_accessible.h"

#include <QRect>
#include <QWidget>
#include <algorithm>

#include "window/console/console_memo.h"

namespace window {

ConsoleAccessible::ConsoleAccessible(TConsoleMemo& console)
    : QAccessibleWidget(&console, QAccessible::EditableText) {}

QAccessibleInterface* ConsoleAccessible::Create(const QString& class_name, QObject* object) {
  // Qt offers a factory the object's class name and then those of its base classes; null for other
  // names leaves them to other factories. The interface returned belongs to Qt's accessibility
  // cache.
  if (class_name != QLatin1String(TConsoleMemo::staticMetaObject.className())) return nullptr;
  auto* console = qobject_cast<TConsoleMemo*>(object);
  return console == nullptr ? nullptr : new ConsoleAccessible(*console);
}

TConsoleMemo& ConsoleAccessible::Console() const {
  // The cast holds because the constructor accepts nothing but a TConsoleMemo.
  return *static_cast<TConsoleMemo*>(widget());
}

void* ConsoleAccessible::interface_cast(QAccessible::InterfaceType type) {
  switch (type) {
    case QAccessible::TextInterface:
      // Each base sits at its own address within the object, so the pointer must be converted to
      // the requested base before it becomes a void*.
      return static_cast<QAccessibleTextInterface*>(this);
    case QAccessible::EditableTextInterface:
      return static_cast<QAccessibleEditableTextInterface*>(this);
    default:
      return QAccessibleWidget::interface_cast(type);
  }
}

QAccessible::State ConsoleAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.editable = true;
  state.multiLine = true;
  state.selectableText = true;
  return state;
}

void ConsoleAccessible::selection(int selection_index, int* start_offset, int* end_offset) const {
  const ConsoleText& text = Console().text_;
  // Index 0 is the one selection there can be; another index, or no selection, reports the empty
  // range 0 to 0.
  if (selection_index != 0 || !text.HasSelection()) {
    *start_offset = *end_offset = 0;
    return;
  }
  *start_offset = text.OffsetOf(text.SelectionStart());
  *end_offset = text.OffsetOf(text.SelectionEnd());
}

int ConsoleAccessible::selectionCount() const {
  return Console().text_.HasSelection() ? 1 : 0;
}

void ConsoleAccessible::addSelection(int start_offset, int end_offset) {
  // One selection at most: a new one takes the place of the old.
  setSelection(0, start_offset, end_offset);
}

void ConsoleAccessible::removeSelection(int selection_index) {
  if (selection_index != 0) return;
  const TextPlace caret = Console().text_.Caret();
  // The caret given as both ends leaves an empty selection where the caret already is.
  Console().SelectFromOutside(caret, caret);
}

void ConsoleAccessible::setSelection(int selection_index, int start_offset, int end_offset) {
  if (selection_index != 0) return;
  const ConsoleText& text = Console().text_;
  // The offsets are passed on in the order given, not sorted here.
  Console().SelectFromOutside(text.PlaceOf(start_offset), text.PlaceOf(end_offset));
}

int ConsoleAccessible::cursorPosition() const {
  const ConsoleText& text = Console().text_;
  return text.OffsetOf(text.Caret());
}

void ConsoleAccessible::setCursorPosition(int position) {
  const TextPlace place = Console().text_.PlaceOf(position);
  Console().SelectFromOutside(place, place);
}

QString ConsoleAccessible::text(QAccessible::Text kind) const {
  // The value of an edit control is its text.
  if (kind == QAccessible::Value) return Console().PlainText();
  return QAccessibleWidget::text(kind);
}

QString ConsoleAccessible::text(int start_offset, int end_offset) const {
  const QString whole = Console().PlainText();
  const qsizetype start = std::clamp<qsizetype>(start_offset, 0, whole.size());
  // A negative end means the end of the text. Clamping to start keeps the length from going
  // negative: in a text of 10, 4 to -1 reads six characters, and 8 to 3 reads none.
  const qsizetype end =
      end_offset < 0 ? whole.size() : std::clamp<qsizetype>(end_offset, start, whole.size());
  return whole.mid(start, end - start);
}

int ConsoleAccessible::characterCount() const {
  return Console().text_.Length();
}

QRect ConsoleAccessible::characterRect(int offset) const {
  TConsoleMemo& console = Console();
  const QRect in_view = console.CharacterRect(console.text_.PlaceOf(offset));
  // From viewport to screen coordinates: with the viewport's corner at (100, 200), a rectangle at
  // (5, 10) moves to (105, 210).
  return in_view.translated(console.viewport()->mapToGlobal(QPoint(0, 0)));
}

int ConsoleAccessible::offsetAtPoint(const QPoint& point) const {
  TConsoleMemo& console = Console();
  const QPoint in_view = console.viewport()->mapFromGlobal(point);
  // Tested before PlaceAt, so a point outside the viewport gives -1 and not the offset of some
  // nearby character.
  if (!console.viewport()->rect().contains(in_view)) return -1;
  return console.text_.OffsetOf(console.PlaceAt(in_view));
}

void ConsoleAccessible::scrollToSubstring(int start_index, int end_index) {
  const ConsoleText& text = Console().text_;
  // The end is scrolled to first and the start last, so that the start is what stays in view when
  // the range does not fit.
  Console().ScrollToPlace(text.PlaceOf(end_index));
  Console().ScrollToPlace(text.PlaceOf(start_index));
}

QString ConsoleAccessible::attributes(int offset, int* start_offset, int* end_offset) const {
  // One look throughout.
  (void)offset;
  *start_offset = 0;
  *end_offset = characterCount();
  // An empty string reports no attributes, for a single run spanning the whole text.
  return {};
}

void ConsoleAccessible::deleteText(int start_offset, int end_offset) {
  replaceText(start_offset, end_offset, {});
}

void ConsoleAccessible::insertText(int offset, const QString& text) {
  // Equal offsets make an empty range, so nothing is removed.
  replaceText(offset, offset, text);
}

void ConsoleAccessible::replaceText(int start_offset, int end_offset, const QString& text) {
  const ConsoleText& console_text = Console().text_;
  // Both places are worked out before the edit begins, while the offsets still match the text.
  Console().EditFromOutside(console_text.PlaceOf(start_offset), console_text.PlaceOf(end_offset),
                            text);
}

}  // namespace window
