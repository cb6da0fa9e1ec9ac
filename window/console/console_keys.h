#pragma once

#include <QString>

class QKeyEvent;

namespace window {

// The console's key table: what a keystroke sends to the device, as a
// terminal sends it. Apart from the widget, so the table reads and tests as
// one.

inline constexpr char16_t kCarriageReturn = u'\r';
inline constexpr char16_t kBackspace = u'\b';
inline constexpr char16_t kEscape = u'\x1b';

// Ctrl without Alt makes a key a command, whatever text it carries; with Alt
// it may be AltGr, which types.
bool Shortcut(const QKeyEvent& event);

// What a terminal sends for a keystroke: Enter, Backspace and Escape as their
// control codes, Ctrl with a letter (or @ [ \ ] ^ _) as its control code, and
// otherwise the printable text; keys without a character (and Tab, which
// moves the focus) send nothing.
QString TypedCharacters(const QKeyEvent& event);

// Text with no control character in it, which the console enters as typed.
bool Printable(const QString& text);

}  // namespace window
