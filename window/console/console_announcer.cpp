#include "window/console/console_announcer.h"

#include <QAccessible>
#include <QLatin1Char>
#include <QObject>
#include <QStringList>
#include <algorithm>

namespace window {

ConsoleAnnouncer::ConsoleAnnouncer(QObject& console, const ConsoleText& text)
    : console_(console), text_(text) {}

bool ConsoleAnnouncer::Listening() {
  return QAccessible::isActive();
}

QString ConsoleAnnouncer::TextNow() const {
  return Listening() ? text_.Text() : QString();
}

void ConsoleAnnouncer::LinesAdded(int last_line, const QString& last_line_text) {
  if (!Listening()) return;
  // What came is what follows the old last line's text.
  QStringList lines;
  for (int line = last_line; line < text_.LineCount(); ++line) lines.append(text_.Line(line));
  const QString inserted = lines.join(QLatin1Char('\n')).mid(last_line_text.size());
  const int at = text_.OffsetOf({last_line, static_cast<int>(last_line_text.size())});
  QAccessibleTextInsertEvent event(&console_, at, inserted);
  QAccessible::updateAccessibility(&event);
}

void ConsoleAnnouncer::Replaced(const QString& before) {
  if (!Listening()) return;
  if (!before.isEmpty()) {
    QAccessibleTextRemoveEvent removed(&console_, 0, before);
    QAccessible::updateAccessibility(&removed);
  }
  const QString now = text_.Text();
  if (!now.isEmpty()) {
    QAccessibleTextInsertEvent inserted(&console_, 0, now);
    QAccessible::updateAccessibility(&inserted);
  }
  Caret();
}

void ConsoleAnnouncer::Edited(const QString& before) {
  if (!Listening()) return;
  if (!before.isNull()) {
    const QString after = text_.Text();
    qsizetype start = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (start < shorter && before[start] == after[start]) ++start;
    qsizetype end = 0;
    while (end < shorter - start &&
           before[before.size() - 1 - end] == after[after.size() - 1 - end]) {
      ++end;
    }
    const QString removed = before.mid(start, before.size() - start - end);
    const QString inserted = after.mid(start, after.size() - start - end);
    const int at = static_cast<int>(start);
    if (removed.isEmpty() && !inserted.isEmpty()) {
      QAccessibleTextInsertEvent event(&console_, at, inserted);
      QAccessible::updateAccessibility(&event);
    } else if (!removed.isEmpty() && inserted.isEmpty()) {
      QAccessibleTextRemoveEvent event(&console_, at, removed);
      QAccessible::updateAccessibility(&event);
    } else if (!removed.isEmpty()) {
      QAccessibleTextUpdateEvent event(&console_, at, removed, inserted);
      QAccessible::updateAccessibility(&event);
    }
  }
  Caret();
}

void ConsoleAnnouncer::Caret() {
  if (!Listening()) return;
  const int caret = text_.OffsetOf(text_.Caret());
  const int anchor = text_.OffsetOf(text_.Anchor());
  const std::pair<int, int> selection{std::min(caret, anchor), std::max(caret, anchor)};
  if (selection != selection_) {
    selection_ = selection;
    QAccessibleTextSelectionEvent event(&console_, selection.first, selection.second);
    QAccessible::updateAccessibility(&event);
  }
  if (caret != caret_) {
    caret_ = caret;
    QAccessibleTextCursorEvent event(&console_, caret);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace window
