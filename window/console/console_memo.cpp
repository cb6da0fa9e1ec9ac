#include "window/console/console_memo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "window/console/caret_rest.h"
#include "window/console/console_keys.h"

namespace window {

namespace {

// Rows start this far below the viewport's top edge.
constexpr int kTopGap = 2;

// Line ends of every kind as the LF the text splits lines at.
QString WithLineFeeds(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

bool IsWordCharacter(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_');
}

}  // namespace

TConsoleMemo::TConsoleMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  // Every pixel of a paint is the console's own, so Qt need not fill behind
  // it, and a scroll moves the rows already shown instead of painting them.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // The scroll bar moves on every chunk of device output, so it is painted
  // flat, and only where its slider moved; the rest keeps the application's
  // style.
  bar_ = new ConsoleScrollBar;
  setVerticalScrollBar(bar_);
  auto* bar_style = new ConsoleScrollBarStyle(QStyleFactory::create(style()->name()));
  bar_style->setParent(this);
  bar_->setStyle(bar_style);
  // It paints every pixel of its own, so what lies behind it is not painted
  // first each time it moves.
  bar_->setAttribute(Qt::WA_OpaquePaintEvent);
  bar_->setSingleStep(1);
  // Each character as the device sent it: no ligatures or kerning, which
  // also spares shaping every line. Scripts that need shaping still get it.
  QFont unshaped = font();
  unshaped.setStyleStrategy(QFont::PreferNoShaping);
  setFont(unshaped);
  row_height_ = std::max(1, QFontMetrics(font()).height());
  new CaretRest(*this);
  connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, [this] {
    if (hasFocus()) RestartBlink();
  });
  LayOutAll();
}

TConsoleMemo::~TConsoleMemo() = default;

qreal TConsoleMemo::WrapWidth() const {
  return std::max(1, viewport()->width() - 2 * margin_);
}

int TConsoleMemo::VisibleRows() const {
  return std::max(1, (viewport()->height() - kTopGap) / row_height_);
}

void TConsoleMemo::LayOut(LaidOutLine& laid_out, int line) const {
  auto layout = std::make_unique<QTextLayout>(text_.Line(line), font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  // Keeps each row's shaped text, so a paint does not shape it again.
  layout->setCacheEnabled(true);
  if (!preedit_.isEmpty() && line == text_.Caret().line) {
    layout->setPreeditArea(text_.Caret().column, preedit_);
  }
  if (laid_out.local) {
    QTextCharFormat own;
    own.setForeground(QColor(kLocalLineColour));
    layout->setFormats({{0, static_cast<int>(text_.Line(line).size()), own}});
  }
  const qreal width = WrapWidth();
  int rows = 0;
  layout->beginLayout();
  for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
    row.setLineWidth(width);
    row.setPosition(QPointF(0, rows * row_height_));
    ++rows;
  }
  layout->endLayout();
  laid_out.layout = std::move(layout);
  laid_out.rows = std::max(rows, 1);
}

// Lines already laid out keep what they are.
void TConsoleMemo::LayOutAll() {
  laid_out_.resize(static_cast<std::size_t>(text_.LineCount()));
  for (int line = 0; line < text_.LineCount(); ++line) LayOut(laid_out_[line], line);
  row_starts_.assign(1, 0);
  CountRowsFrom(0);
  UpdateScrollRange();
}

void TConsoleMemo::CountRowsFrom(int line) {
  row_starts_.resize(laid_out_.size() + 1);
  for (std::size_t i = static_cast<std::size_t>(line); i < laid_out_.size(); ++i) {
    row_starts_[i + 1] = row_starts_[i] + laid_out_[i].rows;
  }
}

void TConsoleMemo::Apply(const LineSpan& span, const std::vector<bool>& local) {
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
  for (int line = span.first; line < span.first + span.inserted; ++line) {
    LayOut(laid_out_[line], line);
  }
  CountRowsFrom(span.first);
}

int TConsoleMemo::ScrollMaximum() const {
  return std::max(0, TotalRows() - VisibleRows());
}

void TConsoleMemo::UpdateScrollRange() {
  bar_->SetRangeAndValue(ScrollMaximum(), VisibleRows(), bar_->value());
}

void TConsoleMemo::AddLine(const QString& line) {
  added_lines_.append(line);
  added_local_.push_back(false);
}

void TConsoleMemo::AddLocalLine(const QString& line) {
  added_lines_.append(line);
  added_local_.push_back(true);
}

void TConsoleMemo::EnterAddedLines() {
  if (added_lines_.isEmpty()) return;
  // Rows that change as the caret goes to the end are painted again once the
  // rows have scrolled: the caret's own, with the caret or a preedit in it,
  // and a selection's, which the move drops.
  int first_row = hasFocus() || !preedit_.isEmpty() ? RowOf(text_.Caret()) : TotalRows();
  if (text_.HasSelection()) first_row = std::min(first_row, RowOf(text_.SelectionStart()));
  const int caret_line = text_.Caret().line;
  const LineSpan span = text_.AppendLines(added_lines_);
  added_lines_.clear();
  first_row = std::min(first_row, row_starts_[span.first]);
  // The added lines stand from the span's first on; the caret's empty line
  // that may follow them is no one's.
  std::vector<bool> local = std::exchange(added_local_, {});
  local.resize(static_cast<std::size_t>(span.inserted), false);
  Apply(span, local);
  MovePreeditFrom(caret_line);
  first_unshown_row_ = first_unshown_row_ < 0 ? first_row : std::min(first_unshown_row_, first_row);
}

void TConsoleMemo::MovePreeditFrom(int line) {
  // A preedit is laid out in the caret's line: it leaves the line the caret
  // left for the one it is on now.
  if (preedit_.isEmpty() || text_.Caret().line == line) return;
  Apply({line, 1, 1});
  Apply({text_.Caret().line, 1, 1});
}

void TConsoleMemo::ShowAddedLines() {
  const int caret_line = text_.Caret().line;
  EnterAddedLines();
  if (first_unshown_row_ < 0) return;
  text_.MoveCaret(text_.End());
  MovePreeditFrom(caret_line);
  // The caret is on the last row, which the scroll bar's maximum shows at the
  // bottom of the view: no need to look for the caret's place.
  bar_->SetRangeAndValue(ScrollMaximum(), VisibleRows(), ScrollMaximum());
  UpdateRowsFrom(std::exchange(first_unshown_row_, -1));
  RestartBlink();
}

void TConsoleMemo::ClearLines() {
  SetPlainText({});
}

void TConsoleMemo::SetPlainText(const QString& text) {
  added_lines_.clear();
  added_local_.clear();
  laid_out_.clear();
  first_unshown_row_ = -1;
  preedit_.clear();
  text_.SetText(text);
  LayOutAll();
  bar_->setValue(0);
  viewport()->update();
}

int TConsoleMemo::DisplayedRows() {
  EnterAddedLines();
  const bool last_row_empty = text_.Line(text_.LineCount() - 1).isEmpty() && preedit_.isEmpty();
  return last_row_empty ? TotalRows() - 1 : TotalRows();
}

int TConsoleMemo::LineTop(int line) const {
  return kTopGap + (row_starts_[line] - bar_->value()) * row_height_;
}

int TConsoleMemo::LayoutPosition(TextPlace place) const {
  // A preedit stands before the caret in the caret's line.
  return place == text_.Caret() ? place.column + static_cast<int>(preedit_.size()) : place.column;
}

QTextLine TConsoleMemo::LayoutRow(TextPlace place) const {
  const QTextLayout& layout = *laid_out_[place.line].layout;
  const QTextLine row = layout.lineForTextPosition(LayoutPosition(place));
  return row.isValid() ? row : layout.lineAt(layout.lineCount() - 1);
}

int TConsoleMemo::RowOf(TextPlace place) const {
  const QTextLine row = LayoutRow(place);
  return row_starts_[place.line] + (row.isValid() ? row.lineNumber() : 0);
}

QRect TConsoleMemo::CaretRect() const {
  const TextPlace caret = text_.Caret();
  const QTextLine row = LayoutRow(caret);
  const qreal x = row.isValid() ? row.cursorToX(LayoutPosition(caret)) : 0;
  const int y = LineTop(caret.line) + (row.isValid() ? row.lineNumber() : 0) * row_height_;
  return {margin_ + static_cast<int>(x) - 1, y, 3, row_height_};
}

TextPlace TConsoleMemo::PlaceAt(const QPoint& point) const {
  const int row =
      std::clamp(bar_->value() + (point.y() - kTopGap) / row_height_, 0, TotalRows() - 1);
  const auto after = std::upper_bound(row_starts_.begin(), row_starts_.end(), row);
  const int line = static_cast<int>(after - row_starts_.begin()) - 1;
  const QTextLayout& layout = *laid_out_[line].layout;
  const int within = std::min(row - row_starts_[line], layout.lineCount() - 1);
  if (within < 0) return {line, 0};
  return {line, layout.lineAt(within).xToCursor(point.x() - margin_)};
}

TextPlace TConsoleMemo::PlaceRowsAway(TextPlace place, int rows) {
  if (wanted_x_ < 0) wanted_x_ = CaretRect().x() + 1;
  const int row = std::clamp(RowOf(place) + rows, 0, TotalRows() - 1);
  const int y = kTopGap + (row - bar_->value()) * row_height_;
  return PlaceAt(QPoint(static_cast<int>(wanted_x_), y));
}

TextPlace TConsoleMemo::RowStartOrEnd(TextPlace place, bool end) const {
  const QTextLayout& layout = *laid_out_[place.line].layout;
  const QTextLine row = layout.lineForTextPosition(place.column);
  if (!row.isValid())
    return {place.line, end ? static_cast<int>(text_.Line(place.line).size()) : 0};
  if (!end) return {place.line, row.textStart()};
  const bool last_row = row.lineNumber() == layout.lineCount() - 1;
  // The end of a wrapped row is the start of the next: stay before its last character.
  const int column = row.textStart() + row.textLength() - (last_row ? 0 : 1);
  return {place.line, std::max(column, row.textStart())};
}

void TConsoleMemo::UpdateRowsFrom(int row) {
  const int top = kTopGap + (row - bar_->value()) * row_height_;
  const int from = std::max(0, top);
  QWidget* view = viewport();
  if (from < view->height()) view->update(0, from, view->width(), view->height() - from);
}

void TConsoleMemo::RestartBlink() {
  caret_shown_ = true;
  const int flash_time = QGuiApplication::styleHints()->cursorFlashTime();
  if (hasFocus() && flash_time > 0) {
    blink_.start(flash_time / 2, this);
  } else {
    blink_.stop();
  }
  if (hasFocus()) viewport()->update(CaretRect());
}

void TConsoleMemo::ScrollToCaret() {
  QScrollBar* bar = bar_;
  const int row = RowOf(text_.Caret());
  if (row < bar->value()) {
    bar->setValue(row);
  } else if (row >= bar->value() + VisibleRows()) {
    bar->setValue(row - VisibleRows() + 1);
  }
}

void TConsoleMemo::CaretMoved() {
  UpdateScrollRange();
  ScrollToCaret();
  // The operator's own edits and moves are rare: the whole view is painted.
  viewport()->update();
  RestartBlink();
}

void TConsoleMemo::Copy() const {
  if (text_.HasSelection()) QGuiApplication::clipboard()->setText(text_.SelectedText());
}

void TConsoleMemo::Paste() {
  const QString pasted = WithLineFeeds(QGuiApplication::clipboard()->text());
  if (!pasted.isEmpty()) Apply(text_.Insert(pasted));
}

bool TConsoleMemo::HandleEditingKey(QKeyEvent* event, const QString& typed) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::Cut)) {
    Copy();
    Apply(text_.EraseSelection());
  } else if (event->matches(QKeySequence::SelectAll)) {
    text_.SelectAll();
  } else if (typed == QChar(kCarriageReturn)) {
    // Any key that sends CR starts a new line as Enter does, any that sends
    // 0x08 erases one character as Backspace does (Ctrl+M, Ctrl+Return,
    // Ctrl+H, Ctrl+Backspace among them): the console shows what went out.
    Apply(text_.Insert(QStringLiteral("\n")));
  } else if (typed == QChar(kBackspace)) {
    Apply(text_.EraseBack());
  } else if (event->key() == Qt::Key_Delete) {
    Apply(text_.EraseForward());
  } else if (Printable(typed) && !Shortcut(*event)) {
    Apply(text_.Insert(typed));
  } else {
    return false;
  }
  return true;
}

bool TConsoleMemo::HandleMovementKey(QKeyEvent* event) {
  const bool select = event->modifiers() & Qt::ShiftModifier;
  const bool whole_text = event->modifiers() & Qt::ControlModifier;
  const TextPlace caret = text_.Caret();
  const bool collapse = text_.HasSelection() && !select;
  TextPlace to;
  // A move up or down, in display rows; a page key moves the view with it.
  int rows = 0;
  bool page = false;
  switch (event->key()) {
    case Qt::Key_Left:
      to = collapse ? text_.SelectionStart() : text_.Before(caret);
      break;
    case Qt::Key_Right:
      to = collapse ? text_.SelectionEnd() : text_.After(caret);
      break;
    case Qt::Key_Up:
      rows = -1;
      break;
    case Qt::Key_Down:
      rows = 1;
      break;
    case Qt::Key_PageUp:
      rows = -VisibleRows();
      page = true;
      break;
    case Qt::Key_PageDown:
      rows = VisibleRows();
      page = true;
      break;
    case Qt::Key_Home:
      to = whole_text ? TextPlace{} : RowStartOrEnd(caret, false);
      break;
    case Qt::Key_End:
      to = whole_text ? text_.End() : RowStartOrEnd(caret, true);
      break;
    default:
      return false;
  }
  if (rows != 0) {
    to = PlaceRowsAway(caret, rows);
  } else {
    wanted_x_ = -1;
  }
  text_.MoveCaret(to, select);
  // A page key turns the view a page with the caret, which keeps its place
  // in the view; left to ScrollToCaret, the view would move by a row.
  if (page) bar_->setValue(bar_->value() + rows);
  return true;
}

void TConsoleMemo::keyPressEvent(QKeyEvent* event) {
  // Typed text goes after every line already received.
  EnterAddedLines();
  const QString typed = TypedCharacters(*event);
  if (!typed.isEmpty()) emit CharactersTyped(typed);
  const bool moved = HandleMovementKey(event);
  if (!moved) wanted_x_ = -1;
  if (moved || HandleEditingKey(event, typed)) {
    event->accept();
    CaretMoved();
    return;
  }
  event->ignore();
}

void TConsoleMemo::inputMethodEvent(QInputMethodEvent* event) {
  EnterAddedLines();
  const QString committed = event->commitString();
  if (!committed.isEmpty()) emit CharactersTyped(committed);
  const int line = text_.Caret().line;
  preedit_ = event->preeditString();
  if (!committed.isEmpty()) {
    Apply(text_.Insert(committed));
  } else {
    Apply({line, 1, 1});
  }
  wanted_x_ = -1;
  event->accept();
  CaretMoved();
}

QVariant TConsoleMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  const TextPlace caret = text_.Caret();
  const TextPlace anchor = text_.Anchor();
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      return CaretRect().translated(viewport()->pos());
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return caret.column;
    case Qt::ImAnchorPosition:
      return anchor.line == caret.line ? anchor.column : caret.column;
    case Qt::ImSurroundingText:
      return text_.Line(caret.line);
    case Qt::ImCurrentSelection:
      return text_.SelectedText();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TConsoleMemo::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  EnterAddedLines();
  wanted_x_ = -1;
  text_.MoveCaret(PlaceAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
  CaretMoved();
}

void TConsoleMemo::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  text_.MoveCaret(PlaceAt(event->position().toPoint()), true);
  CaretMoved();
}

void TConsoleMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const TextPlace place = PlaceAt(event->position().toPoint());
  const QString& line = text_.Line(place.line);
  int from = place.column;
  int to = place.column;
  while (from > 0 && IsWordCharacter(line[from - 1])) --from;
  while (to < line.size() && IsWordCharacter(line[to])) ++to;
  text_.MoveCaret({place.line, from});
  text_.MoveCaret({place.line, to}, true);
  CaretMoved();
}

void TConsoleMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("&Copy"), this, [this] { Copy(); });
  copy->setEnabled(text_.HasSelection());
  menu.addAction(tr("&Paste"), this, [this] {
    EnterAddedLines();
    Paste();
    CaretMoved();
  });
  menu.addSeparator();
  menu.addAction(tr("Select All"), this, [this] {
    text_.SelectAll();
    CaretMoved();
  });
  menu.exec(event->globalPos());
}

void TConsoleMemo::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect clip = event->rect();
  painter.fillRect(clip, palette().base());
  painter.setPen(palette().text().color());
  if (TotalRows() == 0) return;

  const int top = bar_->value();
  const int first_row = std::max(0, top + (clip.top() - kTopGap) / row_height_);
  const int last_row = top + (clip.bottom() - kTopGap) / row_height_;
  const auto after = std::upper_bound(row_starts_.begin(), row_starts_.end(), first_row);
  const int first_line = std::max(0, static_cast<int>(after - row_starts_.begin()) - 1);

  QTextCharFormat selected;
  selected.setBackground(palette().highlight());
  selected.setForeground(palette().highlightedText());
  const TextPlace from = text_.SelectionStart();
  const TextPlace to = text_.SelectionEnd();
  const TextPlace caret = text_.Caret();
  const bool draw_caret = hasFocus() && caret_shown_;

  for (int line = first_line; line < text_.LineCount() && row_starts_[line] <= last_row; ++line) {
    const QPointF at(margin_, LineTop(line));
    QList<QTextLayout::FormatRange> selections;
    if (text_.HasSelection() && from.line <= line && line <= to.line) {
      const int start = line == from.line ? from.column : 0;
      const int end = line == to.line ? to.column : static_cast<int>(text_.Line(line).size());
      if (end > start) selections.append({start, end - start, selected});
    }
    // A glyph of a fallback font (Hangul among them) may reach past its
    // rows: kept inside them, a line looks the same whether the rows around
    // it are painted with it or not.
    painter.setClipRect(
        QRect(0, LineTop(line), viewport()->width(), laid_out_[line].rows * row_height_));
    const QTextLayout& layout = *laid_out_[line].layout;
    layout.draw(&painter, at, selections, clip);
    if (draw_caret && line == caret.line) {
      layout.drawCursor(&painter, at, LayoutPosition(caret), 1);
    }
  }
}

void TConsoleMemo::scrollContentsBy(int, int dy) {
  QWidget* view = viewport();
  if (std::abs(dy) * row_height_ >= view->height()) {
    view->update();
  } else {
    // Only the rows move: the gap above the first row stays empty, as a
    // whole paint leaves it, instead of taking the foot of a row scrolled
    // off the top, or lending its blank to the foot of the row below it.
    view->scroll(0, dy * row_height_, QRect(0, kTopGap, view->width(), view->height() - kTopGap));
  }
}

void TConsoleMemo::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  QScrollBar* bar = bar_;
  const bool at_end = bar->value() == bar->maximum();
  LayOutAll();
  if (at_end) bar->setValue(bar->maximum());
  viewport()->update();
}

void TConsoleMemo::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
}

void TConsoleMemo::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  blink_.stop();
  viewport()->update(CaretRect());
}

void TConsoleMemo::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    row_height_ = std::max(1, QFontMetrics(font()).height());
    LayOutAll();
    viewport()->update();
  }
}

void TConsoleMemo::timerEvent(QTimerEvent* event) {
  if (event->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  caret_shown_ = !caret_shown_;
  viewport()->update(CaretRect());
}

}  // namespace window
