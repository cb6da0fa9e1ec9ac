#include "window/console_memo.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace {

constexpr char16_t kCarriageReturn = u'\r';
constexpr char16_t kBackspace = u'\b';
constexpr char16_t kEscape = u'\x1b';

// What a terminal sends for a keystroke: Enter, Backspace and Escape as their
// control codes, Ctrl with a letter (or @ [ \ ] ^ _) as its control code, and
// otherwise the printable text; keys without a character send nothing.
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
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier) &&
      event.key() >= Qt::Key_At && event.key() <= Qt::Key_Underscore) {
    return QString(QChar(static_cast<char16_t>(event.key() - Qt::Key_At)));
  }
  QString printable;
  for (const QChar c : event.text()) {
    if (c.unicode() >= 0x20 && c.unicode() != 0x7f) printable.append(c);
  }
  return printable;
}

}  // namespace

TConsoleMemo::TConsoleMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  setAttribute(Qt::WA_InputMethodEnabled);
}

void TConsoleMemo::AddLine(const QString& line) {
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  const bool lastRowEmpty = end.block().length() <= 1;
  const QTextBlock first = end.block();
  end.insertText(lastRowEmpty ? line + QLatin1Char('\n') : QLatin1Char('\n') + line);
  // Keeps each row's shaped text, so a paint does not shape it again.
  for (QTextBlock block = first; block.isValid(); block = block.next()) {
    block.layout()->setCacheEnabled(true);
  }
  linesAddedSinceShown_ = true;
}

void TConsoleMemo::ShowAddedLines() {
  if (!std::exchange(linesAddedSinceShown_, false)) return;
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  setTextCursor(end);
  ensureCursorVisible();
}

int TConsoleMemo::DisplayedRows() const {
  const auto* layout = qobject_cast<const QPlainTextDocumentLayout*>(document()->documentLayout());
  int rows = 0;
  for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
    if (!block.isVisible()) continue;
    // Blocks out of view are laid out lazily, and a width change clears them.
    if (layout != nullptr) layout->ensureBlockLayout(block);
    rows += std::max(block.layout()->lineCount(), 1);
  }
  if (document()->lastBlock().length() <= 1) --rows;
  return rows;
}

void TConsoleMemo::keyPressEvent(QKeyEvent* event) {
  const QString typed = TypedCharacters(*event);
  if (!typed.isEmpty()) emit CharactersTyped(typed);
  QPlainTextEdit::keyPressEvent(event);
}

void TConsoleMemo::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) emit CharactersTyped(event->commitString());
  QPlainTextEdit::inputMethodEvent(event);
}
