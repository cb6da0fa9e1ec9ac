/*
 * Settles named keys first, then Ctrl combinations, and only then falls back to the event's own
 * text, stripped of control characters.
 */
#include "window/console/console_keys.h"

#include <QKeyEvent>
#include <algorithm>

namespace window {

bool Shortcut(const QKeyEvent& event) {
  return (event.modifiers() & Qt::ControlModifier) && !(event.modifiers() & Qt::AltModifier);
}

QString TypedCharacters(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return {};
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QString(QChar(kCarriageReturn));
    case Qt::Key_Backspace:
      return QString(QChar(kBackspace));
    case Qt::Key_Escape:
      return QString(QChar(kEscape));
    default:
      break;
  }
  // Qt's codes from Key_At to Key_Underscore equal ASCII 0x40 to 0x5f, so Ctrl+C gives 0x43 - 0x40
  // = 0x03.
  if (Shortcut(event) && event.key() >= Qt::Key_At && event.key() <= Qt::Key_Underscore) {
    return QString(QChar(static_cast<char16_t>(event.key() - Qt::Key_At)));
  }
  QString printable;
  for (const QChar c : event.text()) {
    if (c.unicode() >= 0x20 && c.unicode() != 0x7f) printable.append(c);
  }
  return printable;
}

bool Printable(const QString& text) {
  // all_of holds for an empty range, so without the first test a key that types nothing would
  // count as printable.
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() >= 0x20 && c.unicode() != 0x7f;
  });
}

}  // namespace window
