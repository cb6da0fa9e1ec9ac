#include "window/console_memo.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <utility>

#include "window/caret_rest.h"
#include "window/console_scroll_bar_style.h"

namespace window {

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

TConsoleMemo::TConsoleMemo(QWidget* parent) : QPlainTextEdit(parent), end_(document()) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Each character as the device sent it: no ligatures or kerning, which
  // also spares shaping every line. Scripts that need shaping still get it.
  QFont unshaped = font();
  unshaped.setStyleStrategy(QFont::PreferNoShaping);
  setFont(unshaped);
  // The scroll bar moves on every chunk of device output, so it is painted
  // flat, and only where its slider moved; the rest keeps the application's
  // style.
  setVerticalScrollBar(new TConsoleScrollBar);
  auto* bar_style = new TConsoleScrollBarStyle(QStyleFactory::create(style()->name()));
  bar_style->setParent(this);
  verticalScrollBar()->setStyle(bar_style);
  // It paints every pixel of its own, so what lies behind it is not painted
  // first each time it moves.
  verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
  new TCaretRest(*this);
  connect(document(), &QTextDocument::contentsChange, this, [this] {
    if (!entering_lines_) rows_known_ = false;
  });
}

void TConsoleMemo::AddLine(const QString& line) {
  added_lines_.append(line);
  lines_added_since_shown_ = true;
}

void TConsoleMemo::EnterAddedLines() {
  if (added_lines_.isEmpty()) return;
  // Stays at the end by itself: text inserted there moves it on.
  if (!end_.atEnd()) end_.movePosition(QTextCursor::End);
  const QTextBlock first = end_.block();
  const bool last_row_empty = first.length() <= 1;
  if (rows_known_) rows_ -= RowsOf(first);
  const QString lines = added_lines_.join(QLatin1Char('\n'));
  added_lines_.clear();
  // The layout repaints the whole view after an edit that adds more than one
  // block. Its signals wait for the end of the edit; then only the rows from
  // the first changed block down are painted, and the rows already shown are
  // moved by the scroll that follows.
  QAbstractTextDocumentLayout* layout = document()->documentLayout();
  {
    const QSignalBlocker hold_layout_signals(layout);
    entering_lines_ = true;
    end_.insertText(last_row_empty ? lines + QLatin1Char('\n') : QLatin1Char('\n') + lines);
    entering_lines_ = false;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
      // Keeps each row's shaped text, so a paint does not shape it again.
      block.layout()->setCacheEnabled(true);
      if (rows_known_) rows_ += RowsOf(block);
    }
  }
  emit layout->documentSizeChanged(layout->documentSize());
  QWidget* view = viewport();
  const int top =
      std::max(0, static_cast<int>(blockBoundingGeometry(first).translated(contentOffset()).top()));
  if (top < view->height()) view->update(0, top, view->width(), view->height() - top);
}

int TConsoleMemo::RowsOf(const QTextBlock& block) const {
  if (!block.isVisible()) return 0;
  // Blocks out of view are laid out lazily, and a width change clears them.
  if (const auto* layout =
          qobject_cast<const QPlainTextDocumentLayout*>(document()->documentLayout())) {
    layout->ensureBlockLayout(block);
  }
  return std::max(block.layout()->lineCount(), 1);
}

void TConsoleMemo::ShowAddedLines() {
  EnterAddedLines();
  if (!std::exchange(lines_added_since_shown_, false)) return;
  // A caret at the end has moved on with the lines already.
  const QTextCursor caret = textCursor();
  if (!caret.atEnd() || caret.hasSelection()) moveCursor(QTextCursor::End);
  // The caret is on the last row, which the scroll bar's maximum shows at the
  // bottom of the view: no need to look for the caret's place.
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TConsoleMemo::ClearLines() {
  added_lines_.clear();
  clear();
}

int TConsoleMemo::DisplayedRows() {
  EnterAddedLines();
  if (!rows_known_) {
    rows_ = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
      rows_ += RowsOf(block);
    }
    rows_known_ = true;
  }
  return document()->lastBlock().length() <= 1 ? rows_ - 1 : rows_;
}

void TConsoleMemo::keyPressEvent(QKeyEvent* event) {
  // Typed text goes after every line already received.
  EnterAddedLines();
  const QString typed = TypedCharacters(*event);
  if (!typed.isEmpty()) emit CharactersTyped(typed);
  // The console shows what went out: any key that sends CR starts a new line
  // as Enter does, any that sends 0x08 erases one character as Backspace does
  // (Ctrl+M, Ctrl+Return, Ctrl+H, Ctrl+Backspace among them).
  if (typed == QChar(kCarriageReturn)) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, typed);
    QPlainTextEdit::keyPressEvent(&enter);
    event->setAccepted(enter.isAccepted());
    return;
  }
  if (typed == QChar(kBackspace)) {
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, typed);
    QPlainTextEdit::keyPressEvent(&backspace);
    event->setAccepted(backspace.isAccepted());
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TConsoleMemo::inputMethodEvent(QInputMethodEvent* event) {
  EnterAddedLines();
  if (!event->commitString().isEmpty()) emit CharactersTyped(event->commitString());
  QPlainTextEdit::inputMethodEvent(event);
}

void TConsoleMemo::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  rows_known_ = false;
}

void TConsoleMemo::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  rows_known_ = false;
}

void TConsoleMemo::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    rows_known_ = false;
  }
}

}  // namespace window
