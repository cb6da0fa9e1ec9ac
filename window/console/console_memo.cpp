#include "window/console/console_memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFont>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTextCharFormat>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "window/console/caret_rest.h"
#include "window/console/console_accessible.h"
#include "window/console/console_keys.h"

namespace window {

namespace {

constexpr int kTopGap = ConsoleRows::kTopGap;
// A drag held past an edge scrolls this often.
constexpr int kAutoscrollMs = 50;

// Line ends of every kind as the LF the text splits lines at.
QString WithLineFeeds(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

bool IsWordCharacter(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Screen readers get the console's own interface. Installed as the first
// console starts its set-up: Qt keeps the first interface it hands out for a
// widget, and the set-up may already ask for one.
void InstallAccessibility() {
  static const bool kInstalled = [] {
    QAccessible::installFactory(ConsoleAccessible::Create);
    return true;
  }();
  (void)kInstalled;
}

}  // namespace

TConsoleMemo::TConsoleMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  InstallAccessibility();
  // A line the glyph cells draw in one row needs no layout to be counted.
  rows_.SetOneRowTest([this](QStringView line, qreal width) { return cells_.OneRow(line, width); });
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
  // Advances of whole pixels, each character in a cell of its own as a
  // terminal draws it: rows of printable ASCII then come from cells painted
  // once (console_glyph_cells.h).
  unshaped.setHintingPreference(QFont::PreferFullHinting);
  setFont(unshaped);
  rows_.SetFont(font());
  new CaretRest(*this);
  // Screen readers know the console by this name and read it as editable
  // text (console_accessible.h).
  setAccessibleName(QStringLiteral("Console"));
  connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, [this] {
    if (hasFocus()) RestartBlink();
  });
  LayOutAll();
}

TConsoleMemo::~TConsoleMemo() = default;

// Which lines need no layout follows from the cells' font (ConsoleRows::
// LayOut): a change of font fits them again before every line is laid out
// again (LayOutAll).
void TConsoleMemo::FitCells() {
  cells_.Fit(font(), palette().text().color(), palette().base().color(), rows_.RowHeight(),
             viewport()->devicePixelRatioF());
}

void TConsoleMemo::LayOutAll() {
  FitCells();
  rows_.SetViewSize(viewport()->size());
  rows_.LayOutAll();
  ShowView();
}

void TConsoleMemo::ShowView() {
  bar_->SetRangeAndValue(rows_.LastTop(), rows_.VisibleRows(), rows_.Top());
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
  // Unless the operator put it elsewhere, the caret goes after the new lines,
  // as a memo's does when lines are added.
  const bool caret_follows = !caret_placed_ || (text_.CaretAtEnd() && !text_.HasSelection());
  // The caret's row changes as the caret goes to the end, with the caret or
  // a preedit in it: it is painted again once the rows have scrolled.
  const bool caret_drawn = hasFocus() || rows_.Composing();
  int first_row = caret_follows && caret_drawn ? rows_.RowOf(text_.Caret()) : rows_.TotalRows();
  const int caret_line = text_.Caret().line;
  const int last_line = text_.LineCount() - 1;
  const QString last_line_text = ConsoleAnnouncer::Listening() ? text_.Line(last_line) : QString();
  const LineSpan span = text_.AppendLines(added_lines_);
  added_lines_.clear();
  if (caret_follows) text_.MoveCaret(text_.End());
  first_row = std::min(first_row, rows_.FirstRow(span.first));
  // The added lines stand from the span's first on; the caret's empty line
  // that may follow them is no one's.
  std::vector<bool> local = std::exchange(added_local_, {});
  local.resize(static_cast<std::size_t>(span.inserted), false);
  rows_.Apply(span, local);
  rows_.MovePreeditFrom(caret_line);
  if (caret_follows) caret_went_to_end_ = true;
  first_unshown_row_ = first_unshown_row_ < 0 ? first_row : std::min(first_unshown_row_, first_row);
  announcer_.LinesAdded(last_line, last_line_text);
}

void TConsoleMemo::ShowAddedLines() {
  EnterAddedLines();
  if (first_unshown_row_ < 0) return;
  // Following, the view moves to the new last row, where a caret at the end
  // now is: no need to look for the caret's place. Read back, the view stays
  // and only the slider's range grows.
  rows_.FollowNewRows();
  ShowView();
  UpdateRowsFrom(std::exchange(first_unshown_row_, -1));
  if (std::exchange(caret_went_to_end_, false)) {
    RestartBlink();
    announcer_.Caret();
  }
}

void TConsoleMemo::ClearLines() {
  SetPlainText({});
}

void TConsoleMemo::SetPlainText(const QString& text) {
  const QString before = announcer_.TextNow();
  added_lines_.clear();
  added_local_.clear();
  rows_.Forget();
  first_unshown_row_ = -1;
  caret_went_to_end_ = false;
  caret_placed_ = false;
  autoscroll_.stop();
  dragging_ = false;
  text_.SetText(text);
  LayOutAll();
  rows_.ScrollTo(0);
  ShowView();
  viewport()->update();
  announcer_.Replaced(before);
}

int TConsoleMemo::DisplayedRows() {
  EnterAddedLines();
  return rows_.DisplayedRows();
}

TextPlace TConsoleMemo::PlaceRowsAway(TextPlace place, int rows) {
  if (wanted_x_ < 0) wanted_x_ = rows_.CaretRect().x() + 1;
  return rows_.PlaceAtRow(rows_.RowOf(place) + rows, static_cast<int>(wanted_x_));
}

std::pair<TextPlace, TextPlace> TConsoleMemo::UnitAt(TextPlace place, SelectBy unit) const {
  place = text_.Clamped(place);
  const QString& line = text_.Line(place.line);
  switch (unit) {
    case SelectBy::kCharacter:
      return {place, place};
    case SelectBy::kWord: {
      int from = place.column;
      int to = place.column;
      while (from > 0 && IsWordCharacter(line[from - 1])) --from;
      while (to < line.size() && IsWordCharacter(line[to])) ++to;
      return {{place.line, from}, {place.line, to}};
    }
    case SelectBy::kLine:
      break;
  }
  // The whole line with its line end, as a terminal takes it; the last line
  // has none.
  const TextPlace end = place.line + 1 < text_.LineCount()
                            ? TextPlace{place.line + 1, 0}
                            : TextPlace{place.line, static_cast<int>(line.size())};
  return {{place.line, 0}, end};
}

void TConsoleMemo::UpdateRowsFrom(int row) {
  const int top = rows_.RowTop(row);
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
  if (hasFocus()) viewport()->update(rows_.CaretRect());
}

void TConsoleMemo::ScrollToCaret() {
  rows_.ScrollToRow(rows_.RowOf(text_.Caret()));
}

void TConsoleMemo::CaretMoved() {
  rows_.FitRange();
  ScrollToCaret();
  ShowView();
  // The operator's own edits and moves are rare: the whole view is painted.
  viewport()->update();
  RestartBlink();
}

void TConsoleMemo::Copy() const {
  if (text_.HasSelection()) QGuiApplication::clipboard()->setText(text_.SelectedText());
}

void TConsoleMemo::Paste() {
  const QString pasted = WithLineFeeds(QGuiApplication::clipboard()->text());
  if (!pasted.isEmpty()) rows_.Apply(text_.Insert(pasted));
}

QString TConsoleMemo::AsSent(const QString& typed) const {
  return sent_text_ ? sent_text_(typed) : typed;
}

TConsoleMemo::Before TConsoleMemo::Now() const {
  return {text_.Caret(), text_.Anchor(), announcer_.TextNow()};
}

void TConsoleMemo::Placed() {
  // Back at the end with nothing selected, the caret follows new lines again.
  caret_placed_ = !(text_.CaretAtEnd() && !text_.HasSelection());
}

void TConsoleMemo::Announce(const Before& before) {
  const bool selection_changed = text_.Caret() != before.caret || text_.Anchor() != before.anchor;
  if (selection_changed && text_.HasSelection() && !dragging_) SetPrimarySelection();
  announcer_.Edited(before.text);
}

void TConsoleMemo::SetPrimarySelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection()) {
    clipboard->setText(text_.SelectedText(), QClipboard::Selection);
  }
}

bool TConsoleMemo::HandleEditingKey(QKeyEvent* event, const QString& typed) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::Cut)) {
    Copy();
    rows_.Apply(text_.EraseSelection());
  } else if (event->matches(QKeySequence::SelectAll)) {
    text_.SelectAll();
  } else if (typed == QChar(kCarriageReturn)) {
    // Any key that sends CR starts a new line as Enter does, any that sends
    // 0x08 erases one character as Backspace does (Ctrl+M, Ctrl+Return,
    // Ctrl+H, Ctrl+Backspace among them): the console shows what went out.
    rows_.Apply(text_.Insert(QStringLiteral("\n")));
  } else if (typed == QChar(kBackspace)) {
    rows_.Apply(text_.EraseBack());
  } else if (event->key() == Qt::Key_Delete) {
    rows_.Apply(text_.EraseForward());
  } else if (Printable(typed) && !Shortcut(*event)) {
    rows_.Apply(text_.Insert(AsSent(typed)));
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
      rows = -rows_.VisibleRows();
      page = true;
      break;
    case Qt::Key_PageDown:
      rows = rows_.VisibleRows();
      page = true;
      break;
    case Qt::Key_Home:
      to = whole_text ? TextPlace{} : rows_.RowStartOrEnd(caret, false);
      break;
    case Qt::Key_End:
      to = whole_text ? text_.End() : rows_.RowStartOrEnd(caret, true);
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
  if (page) {
    rows_.ScrollTo(rows_.Top() + rows);
    ShowView();
  }
  return true;
}

void TConsoleMemo::keyPressEvent(QKeyEvent* event) {
  // Typed text goes after every line already received.
  EnterAddedLines();
  const Before before = Now();
  const QString typed = TypedCharacters(*event);
  if (!typed.isEmpty()) emit CharactersTyped(typed);
  const bool moved = HandleMovementKey(event);
  if (!moved) wanted_x_ = -1;
  if (moved || HandleEditingKey(event, typed)) {
    event->accept();
    // A move places the caret; an edit leaves it placed unless it ends at the end.
    if (moved || text_.HasSelection()) {
      Placed();
    } else if (text_.CaretAtEnd()) {
      caret_placed_ = false;
    }
    CaretMoved();
    Announce(before);
    return;
  }
  event->ignore();
}

void TConsoleMemo::inputMethodEvent(QInputMethodEvent* event) {
  EnterAddedLines();
  const Before before = Now();
  const QString committed = event->commitString();
  if (!committed.isEmpty()) emit CharactersTyped(committed);
  const int line = text_.Caret().line;
  ConsoleRows::Preedit preedit;
  preedit.text = event->preeditString();
  preedit.cursor = static_cast<int>(preedit.text.size());
  preedit_cursor_shown_ = true;
  for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) {
      preedit.cursor = std::clamp(attribute.start, 0, static_cast<int>(preedit.text.size()));
      preedit_cursor_shown_ = attribute.length != 0;
    } else if (attribute.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
      if (format.isValid() && attribute.length > 0) {
        preedit.formats.append({attribute.start, attribute.length, format});
      }
    }
  }
  rows_.SetPreedit(std::move(preedit));
  if (!committed.isEmpty()) {
    rows_.Apply(text_.Insert(AsSent(committed)));
  } else {
    rows_.Apply({line, 1, 1});
  }
  wanted_x_ = -1;
  event->accept();
  CaretMoved();
  Announce(before);
}

QVariant TConsoleMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  const TextPlace caret = text_.Caret();
  const TextPlace anchor = text_.Anchor();
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      return rows_.CaretRect().translated(viewport()->pos());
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

QPoint TConsoleMemo::DragPointInView() const {
  // Inside the rows wholly in view, so that the caret's row never scrolls
  // by itself.
  const int last_y = kTopGap + rows_.VisibleRows() * rows_.RowHeight() - 1;
  return {drag_point_.x(), std::clamp(drag_point_.y(), kTopGap, std::max(kTopGap, last_y))};
}

void TConsoleMemo::SelectTo(TextPlace place) {
  if (select_by_ == SelectBy::kCharacter) {
    text_.MoveCaret(place, true);
    return;
  }
  // Whole words or lines: the one first taken stays selected, and the
  // selection grows from its far end.
  const auto [start, end] = UnitAt(place, select_by_);
  if (place < unit_start_) {
    text_.Select(unit_end_, start);
  } else {
    text_.Select(unit_start_, std::max(end, unit_end_));
  }
}

void TConsoleMemo::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  EnterAddedLines();
  const Before before = Now();
  wanted_x_ = -1;
  drag_point_ = event->position().toPoint();
  const TextPlace place = PlaceAt(drag_point_);
  const bool triple =
      since_double_click_.isValid() &&
      !since_double_click_.hasExpired(QApplication::doubleClickInterval()) &&
      (drag_point_ - double_click_point_).manhattanLength() < QApplication::startDragDistance();
  since_double_click_.invalidate();
  dragging_ = true;
  if (triple) {
    select_by_ = SelectBy::kLine;
    std::tie(unit_start_, unit_end_) = UnitAt(place, select_by_);
    text_.Select(unit_start_, unit_end_);
  } else {
    select_by_ = SelectBy::kCharacter;
    text_.MoveCaret(place, event->modifiers() & Qt::ShiftModifier);
  }
  Placed();
  CaretMoved();
  Announce(before);
}

void TConsoleMemo::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !dragging_) return;
  const Before before = Now();
  drag_point_ = event->position().toPoint();
  const bool past_an_edge = drag_point_.y() < 0 || drag_point_.y() >= viewport()->height();
  if (past_an_edge && !autoscroll_.isActive()) {
    autoscroll_.start(kAutoscrollMs, this);
  } else if (!past_an_edge) {
    autoscroll_.stop();
  }
  SelectTo(PlaceAt(DragPointInView()));
  Placed();
  CaretMoved();
  Announce(before);
}

void TConsoleMemo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  autoscroll_.stop();
  if (!std::exchange(dragging_, false)) return;
  // The X selection takes the selection once the hand lets go, as a
  // terminal's does.
  if (text_.HasSelection()) SetPrimarySelection();
}

void TConsoleMemo::Autoscroll() {
  const int height = viewport()->height();
  const int y = drag_point_.y();
  const int beyond = y < 0 ? y : (y >= height ? y - height + 1 : 0);
  if (beyond == 0 || !dragging_) {
    autoscroll_.stop();
    return;
  }
  const Before before = Now();
  // The further past the edge, the faster, as in an editor.
  const int rows = std::min(1 + std::abs(beyond) / rows_.RowHeight(), rows_.VisibleRows());
  rows_.ScrollTo(rows_.Top() + (beyond < 0 ? -rows : rows));
  ShowView();
  SelectTo(PlaceAt(DragPointInView()));
  Placed();
  CaretMoved();
  Announce(before);
}

void TConsoleMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Before before = Now();
  drag_point_ = event->position().toPoint();
  select_by_ = SelectBy::kWord;
  std::tie(unit_start_, unit_end_) = UnitAt(PlaceAt(drag_point_), select_by_);
  text_.Select(unit_start_, unit_end_);
  Placed();
  dragging_ = true;
  since_double_click_.start();
  double_click_point_ = drag_point_;
  CaretMoved();
  Announce(before);
}

void TConsoleMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("&Copy"), this, [this] { Copy(); });
  copy->setEnabled(text_.HasSelection());
  menu.addAction(tr("&Paste"), this, [this] {
    EnterAddedLines();
    const Before before = Now();
    Paste();
    CaretMoved();
    Announce(before);
  });
  menu.addSeparator();
  menu.addAction(tr("Select All"), this, [this] {
    const Before before = Now();
    text_.SelectAll();
    Placed();
    CaretMoved();
    Announce(before);
  });
  menu.exec(event->globalPos());
}

void TConsoleMemo::SelectFromOutside(TextPlace anchor, TextPlace caret) {
  EnterAddedLines();
  const Before before = Now();
  text_.Select(anchor, caret);
  Placed();
  wanted_x_ = -1;
  CaretMoved();
  Announce(before);
}

void TConsoleMemo::EditFromOutside(TextPlace from, TextPlace to, const QString& text) {
  // As a paste: the text enters the console, and nothing goes to the device.
  EnterAddedLines();
  const Before before = Now();
  text_.Select(from, to);
  const QString lines = WithLineFeeds(text);
  rows_.Apply(lines.isEmpty() ? text_.EraseSelection() : text_.Insert(lines));
  Placed();
  wanted_x_ = -1;
  CaretMoved();
  Announce(before);
}

void TConsoleMemo::ScrollToPlace(TextPlace place) {
  rows_.ScrollToRow(rows_.RowOf(text_.Clamped(place)));
  ShowView();
}

void TConsoleMemo::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect clip = event->rect();
  painter.setPen(palette().text().color());
  const int width = viewport()->width();
  // The gap above the first row is never drawn in: a row scrolled up into
  // it would stay there, since a scroll moves only what lies below it.
  const QRect rows_area(0, kTopGap, width, viewport()->height() - kTopGap);
  // What no line covers is painted blank at the end: the gap above the first
  // row and what lies below the last. A line paints its own background.
  int covered_top = clip.bottom() + 1;
  int covered_bottom = clip.top();

  const int row_height = rows_.RowHeight();
  const int top = rows_.Top();
  const int first_row = std::max(0, top + (clip.top() - kTopGap) / row_height);
  const int last_row = top + (clip.bottom() - kTopGap) / row_height;
  const int first_line = rows_.LineAt(first_row);

  QTextCharFormat selected;
  selected.setBackground(palette().highlight());
  selected.setForeground(palette().highlightedText());
  const TextPlace from = text_.SelectionStart();
  const TextPlace to = text_.SelectionEnd();
  const TextPlace caret = text_.Caret();
  const bool draw_caret =
      hasFocus() && caret_shown_ && (!rows_.Composing() || preedit_cursor_shown_);
  const bool plain_background = palette().base().style() == Qt::SolidPattern;
  FitCells();

  for (int line = first_line;
       rows_.TotalRows() > 0 && line < text_.LineCount() && rows_.FirstRow(line) <= last_row;
       ++line) {
    const QPointF at(ConsoleRows::kMargin, rows_.LineTop(line));
    QList<QTextLayout::FormatRange> selections;
    if (text_.HasSelection() && from.line <= line && line <= to.line) {
      const int start = line == from.line ? rows_.LayoutPosition(from) : 0;
      const int end = line == to.line
                          ? rows_.LayoutPosition(to)
                          : rows_.LayoutPosition({line, static_cast<int>(text_.Line(line).size())});
      if (end > start) selections.append({start, end - start, selected});
    }
    const int line_rows = rows_.RowsOf(line);
    // A glyph of a fallback font (Hangul among them) may reach past its
    // rows: kept inside them, a line looks the same whether the rows around
    // it are painted with it or not.
    const QRect rows = QRect(0, rows_.LineTop(line), width, line_rows * row_height) & rows_area;
    if (rows.isEmpty()) continue;
    painter.setClipRect(rows);
    covered_top = std::min(covered_top, rows.top());
    covered_bottom = std::max(covered_bottom, rows.bottom() + 1);
    // A row of printable ASCII in the text's own colour, nothing selected
    // and nothing being composed in it, comes from the cells; an empty one
    // is only blank.
    const bool plain =
        selections.isEmpty() && !rows_.IsLocal(line) && line_rows == 1 && !rows_.ComposingIn(line);
    if (plain && text_.Line(line).isEmpty()) {
      painter.fillRect(rows & clip, palette().base());
    } else if (plain && plain_background && cells_.Draws(text_.Line(line), rows_.WrapWidth())) {
      cells_.DrawRow(painter, QPoint(ConsoleRows::kMargin, rows_.LineTop(line)), width,
                     text_.Line(line));
    } else {
      painter.fillRect(rows & clip, palette().base());
      rows_.Layout(line).draw(&painter, at, selections, clip);
    }
    if (draw_caret && line == caret.line) {
      rows_.Layout(line).drawCursor(&painter, at, rows_.LayoutPosition(caret), 1);
    }
  }
  painter.setClipRect(clip);
  if (covered_top > clip.bottom()) {
    painter.fillRect(clip, palette().base());
    return;
  }
  if (covered_top > clip.top()) {
    painter.fillRect(QRect(clip.left(), clip.top(), clip.width(), covered_top - clip.top()),
                     palette().base());
  }
  if (covered_bottom <= clip.bottom()) {
    painter.fillRect(
        QRect(clip.left(), covered_bottom, clip.width(), clip.bottom() + 1 - covered_bottom),
        palette().base());
  }
}

void TConsoleMemo::scrollContentsBy(int, int dy) {
  // The scroll bar moved, by the operator's hand or by ShowView: the view
  // is where it now is.
  rows_.ScrollTo(bar_->value());
  QWidget* view = viewport();
  const int row_height = rows_.RowHeight();
  if (std::abs(dy) * row_height >= view->height()) {
    view->update();
  } else {
    // Only the rows move: the gap above the first row stays empty, as a
    // whole paint leaves it, instead of taking the foot of a row scrolled
    // off the top, or lending its blank to the foot of the row below it.
    view->scroll(0, dy * row_height, QRect(0, kTopGap, view->width(), view->height() - kTopGap));
  }
}

void TConsoleMemo::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const bool at_end = rows_.ShowsLastRow();
  LayOutAll();
  if (at_end) {
    rows_.ScrollTo(rows_.LastTop());
    ShowView();
  }
  viewport()->update();
}

void TConsoleMemo::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
}

void TConsoleMemo::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  blink_.stop();
  viewport()->update(rows_.CaretRect());
}

void TConsoleMemo::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    rows_.SetFont(font());
    LayOutAll();
    viewport()->update();
  }
}

void TConsoleMemo::timerEvent(QTimerEvent* event) {
  if (event->timerId() == autoscroll_.timerId()) {
    Autoscroll();
    return;
  }
  if (event->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  caret_shown_ = !caret_shown_;
  viewport()->update(rows_.CaretRect());
}

}  // namespace window
