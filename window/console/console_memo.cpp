#include "window/console/console_memo.h"

#include <QAccessible>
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
#include <tuple>
#include <utility>

#include "window/console/caret_rest.h"
#include "window/console/console_accessible.h"
#include "window/console/console_keys.h"

namespace window {

namespace {

// Rows start this far below the viewport's top edge.
constexpr int kTopGap = 2;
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
  row_height_ = std::max(1, QFontMetrics(font()).height());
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

qreal TConsoleMemo::WrapWidth() const {
  return std::max(1, viewport()->width() - 2 * margin_);
}

int TConsoleMemo::VisibleRows() const {
  return std::max(1, (viewport()->height() - kTopGap) / row_height_);
}

void TConsoleMemo::LayOut(int line) {
  LaidOutLine& laid_out = laid_out_[line];
  // A line of printable ASCII that fits one row needs no layout to be
  // counted or drawn, only to find its characters' places.
  const bool preedit_here = !preedit_.isEmpty() && line == text_.Caret().line;
  if (!preedit_here && cells_.OneRow(text_.Line(line), WrapWidth())) {
    laid_out.layout_if_made.reset();
    laid_out.rows = 1;
    return;
  }
  laid_out.layout_if_made = MakeLayout(line);
  laid_out.rows = std::max(laid_out.layout_if_made->lineCount(), 1);
}

std::unique_ptr<QTextLayout> TConsoleMemo::MakeLayout(int line) const {
  auto layout = std::make_unique<QTextLayout>(text_.Line(line), font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  // Keeps each row's shaped text, so a paint does not shape it again.
  layout->setCacheEnabled(true);
  QList<QTextLayout::FormatRange> formats;
  const bool preedit_here = !preedit_.isEmpty() && line == text_.Caret().line;
  if (laid_out_[line].local) {
    QTextCharFormat own;
    own.setForeground(QColor(kLocalLineColour));
    const auto length = text_.Line(line).size() + (preedit_here ? preedit_.size() : 0);
    formats.append({0, static_cast<int>(length), own});
  }
  if (preedit_here) {
    const int at = text_.Caret().column;
    layout->setPreeditArea(at, preedit_);
    // The input method's look for its syllable, placed in the line.
    for (QTextLayout::FormatRange range : preedit_formats_) {
      range.start += at;
      formats.append(range);
    }
  }
  if (!formats.isEmpty()) layout->setFormats(formats);
  const qreal width = WrapWidth();
  int rows = 0;
  layout->beginLayout();
  for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
    row.setLineWidth(width);
    row.setPosition(QPointF(0, rows * row_height_));
    ++rows;
  }
  layout->endLayout();
  return layout;
}

const QTextLayout& TConsoleMemo::Layout(int line) const {
  const LaidOutLine& laid_out = laid_out_[line];
  if (!laid_out.layout_if_made) laid_out.layout_if_made = MakeLayout(line);
  return *laid_out.layout_if_made;
}

// Which lines need no layout follows from the cells' font (LayOut): a change
// of font fits them again before every line is laid out again (LayOutAll).
void TConsoleMemo::FitCells() {
  cells_.Fit(font(), palette().text().color(), palette().base().color(), row_height_,
             viewport()->devicePixelRatioF());
}

// Lines already laid out keep what they are.
void TConsoleMemo::LayOutAll() {
  FitCells();
  laid_out_.resize(static_cast<std::size_t>(text_.LineCount()));
  for (int line = 0; line < text_.LineCount(); ++line) LayOut(line);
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
  for (int line = span.first; line < span.first + span.inserted; ++line) LayOut(line);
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
  // Unless the operator put it elsewhere, the caret goes after the new lines,
  // as a memo's does when lines are added.
  const bool caret_follows = !caret_placed_ || (text_.CaretAtEnd() && !text_.HasSelection());
  // The caret's row changes as the caret goes to the end, with the caret or
  // a preedit in it: it is painted again once the rows have scrolled.
  const bool caret_drawn = hasFocus() || !preedit_.isEmpty();
  int first_row = caret_follows && caret_drawn ? RowOf(text_.Caret()) : TotalRows();
  const int caret_line = text_.Caret().line;
  const int last_line = text_.LineCount() - 1;
  const QString last_line_text = QAccessible::isActive() ? text_.Line(last_line) : QString();
  const LineSpan span = text_.AppendLines(added_lines_);
  added_lines_.clear();
  if (caret_follows) text_.MoveCaret(text_.End());
  first_row = std::min(first_row, row_starts_[span.first]);
  // The added lines stand from the span's first on; the caret's empty line
  // that may follow them is no one's.
  std::vector<bool> local = std::exchange(added_local_, {});
  local.resize(static_cast<std::size_t>(span.inserted), false);
  Apply(span, local);
  MovePreeditFrom(caret_line);
  if (caret_follows) caret_went_to_end_ = true;
  first_unshown_row_ = first_unshown_row_ < 0 ? first_row : std::min(first_unshown_row_, first_row);
  if (QAccessible::isActive()) {
    // What came is what follows the old last line's text.
    QStringList lines;
    for (int line = last_line; line < text_.LineCount(); ++line) lines.append(text_.Line(line));
    const QString inserted = lines.join(QLatin1Char('\n')).mid(last_line_text.size());
    const int at = text_.OffsetOf({last_line, static_cast<int>(last_line_text.size())});
    QAccessibleTextInsertEvent event(this, at, inserted);
    QAccessible::updateAccessibility(&event);
  }
}

void TConsoleMemo::MovePreeditFrom(int line) {
  // A preedit is laid out in the caret's line: it leaves the line the caret
  // left for the one it is on now.
  if (preedit_.isEmpty() || text_.Caret().line == line) return;
  Apply({line, 1, 1});
  Apply({text_.Caret().line, 1, 1});
}

void TConsoleMemo::ShowAddedLines() {
  // The bar's range is still the one last shown: at its maximum, the view
  // showed the last row.
  const bool following = bar_->value() >= bar_->maximum();
  EnterAddedLines();
  if (first_unshown_row_ < 0) return;
  // Following, the view moves to the new last row, where a caret at the end
  // now is: no need to look for the caret's place. Read back, the view stays
  // and only the slider's range grows.
  bar_->SetRangeAndValue(ScrollMaximum(), VisibleRows(),
                         following ? ScrollMaximum() : bar_->value());
  UpdateRowsFrom(std::exchange(first_unshown_row_, -1));
  if (std::exchange(caret_went_to_end_, false)) {
    RestartBlink();
    AnnounceCaret();
  }
}

void TConsoleMemo::ClearLines() {
  SetPlainText({});
}

void TConsoleMemo::SetPlainText(const QString& text) {
  const QString before = QAccessible::isActive() ? text_.Text() : QString();
  added_lines_.clear();
  added_local_.clear();
  laid_out_.clear();
  first_unshown_row_ = -1;
  caret_went_to_end_ = false;
  caret_placed_ = false;
  preedit_.clear();
  preedit_formats_.clear();
  autoscroll_.stop();
  dragging_ = false;
  text_.SetText(text);
  LayOutAll();
  bar_->setValue(0);
  viewport()->update();
  if (QAccessible::isActive()) {
    if (!before.isEmpty()) {
      QAccessibleTextRemoveEvent removed(this, 0, before);
      QAccessible::updateAccessibility(&removed);
    }
    if (!text.isEmpty()) {
      QAccessibleTextInsertEvent inserted(this, 0, text);
      QAccessible::updateAccessibility(&inserted);
    }
    AnnounceCaret();
  }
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
  // A preedit stands at the caret in the caret's line, and the caret at the
  // input method's cursor in it.
  const TextPlace caret = text_.Caret();
  if (preedit_.isEmpty() || place.line != caret.line || place.column < caret.column) {
    return place.column;
  }
  if (place == caret) return place.column + preedit_cursor_;
  return place.column + static_cast<int>(preedit_.size());
}

QTextLine TConsoleMemo::LayoutRow(TextPlace place) const {
  const QTextLayout& layout = Layout(place.line);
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

QRect TConsoleMemo::CharacterRect(TextPlace place) const {
  place = text_.Clamped(place);
  const TextPlace next = text_.After(place);
  const QTextLine row = LayoutRow(place);
  if (!row.isValid()) return {margin_, LineTop(place.line), 0, row_height_};
  const qreal x = row.cursorToX(LayoutPosition(place));
  // A character at a row's end ends where the row does.
  const bool next_on_row =
      next.line == place.line && next != place && LayoutRow(next).lineNumber() == row.lineNumber();
  const qreal end = next_on_row ? row.cursorToX(LayoutPosition(next)) : row.naturalTextWidth();
  const int y = LineTop(place.line) + row.lineNumber() * row_height_;
  // A line end is a character too, a pixel wide.
  return {margin_ + static_cast<int>(x), y, std::max(1, static_cast<int>(end - x)), row_height_};
}

TextPlace TConsoleMemo::PlaceAtRow(int row, int x) const {
  row = std::clamp(row, 0, TotalRows() - 1);
  const auto after = std::upper_bound(row_starts_.begin(), row_starts_.end(), row);
  const int line = static_cast<int>(after - row_starts_.begin()) - 1;
  const QTextLayout& layout = Layout(line);
  const int within = std::min(row - row_starts_[line], layout.lineCount() - 1);
  if (within < 0) return {line, 0};
  int column = layout.lineAt(within).xToCursor(x - margin_);
  // Past the caret, a preedit's width is no part of the text.
  const TextPlace caret = text_.Caret();
  if (!preedit_.isEmpty() && line == caret.line && column > caret.column) {
    column = std::max(caret.column, column - static_cast<int>(preedit_.size()));
  }
  return text_.Clamped({line, column});
}

TextPlace TConsoleMemo::PlaceAt(const QPoint& point) const {
  // The gap above the first row belongs to the first row.
  return PlaceAtRow(bar_->value() + std::max(0, point.y() - kTopGap) / row_height_, point.x());
}

TextPlace TConsoleMemo::PlaceRowsAway(TextPlace place, int rows) {
  if (wanted_x_ < 0) wanted_x_ = CaretRect().x() + 1;
  return PlaceAtRow(RowOf(place) + rows, static_cast<int>(wanted_x_));
}

TextPlace TConsoleMemo::RowStartOrEnd(TextPlace place, bool end) const {
  const QTextLayout& layout = Layout(place.line);
  const QTextLine row = layout.lineForTextPosition(place.column);
  if (!row.isValid())
    return {place.line, end ? static_cast<int>(text_.Line(place.line).size()) : 0};
  if (!end) return {place.line, row.textStart()};
  const bool last_row = row.lineNumber() == layout.lineCount() - 1;
  // The end of a wrapped row is the start of the next: stay before its last character.
  const int column = row.textStart() + row.textLength() - (last_row ? 0 : 1);
  return {place.line, std::max(column, row.textStart())};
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

void TConsoleMemo::ScrollToRow(int row) {
  if (row < bar_->value()) {
    bar_->setValue(row);
  } else if (row >= bar_->value() + VisibleRows()) {
    bar_->setValue(row - VisibleRows() + 1);
  }
}

void TConsoleMemo::ScrollToCaret() {
  ScrollToRow(RowOf(text_.Caret()));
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

QString TConsoleMemo::AsSent(const QString& typed) const {
  return sent_text_ ? sent_text_(typed) : typed;
}

TConsoleMemo::Before TConsoleMemo::Now() const {
  return {text_.Caret(), text_.Anchor(), QAccessible::isActive() ? text_.Text() : QString()};
}

void TConsoleMemo::Placed() {
  // Back at the end with nothing selected, the caret follows new lines again.
  caret_placed_ = !(text_.CaretAtEnd() && !text_.HasSelection());
}

void TConsoleMemo::Announce(const Before& before) {
  const bool selection_changed = text_.Caret() != before.caret || text_.Anchor() != before.anchor;
  if (selection_changed && text_.HasSelection() && !dragging_) SetPrimarySelection();
  if (!QAccessible::isActive()) return;
  if (!before.text.isNull()) {
    // The edit as one change: what lies between the common start and end.
    const QString after = text_.Text();
    qsizetype start = 0;
    const qsizetype shorter = std::min(before.text.size(), after.size());
    while (start < shorter && before.text[start] == after[start]) ++start;
    qsizetype end = 0;
    while (end < shorter - start &&
           before.text[before.text.size() - 1 - end] == after[after.size() - 1 - end]) {
      ++end;
    }
    const QString removed = before.text.mid(start, before.text.size() - start - end);
    const QString inserted = after.mid(start, after.size() - start - end);
    const int at = static_cast<int>(start);
    if (removed.isEmpty() && !inserted.isEmpty()) {
      QAccessibleTextInsertEvent event(this, at, inserted);
      QAccessible::updateAccessibility(&event);
    } else if (!removed.isEmpty() && inserted.isEmpty()) {
      QAccessibleTextRemoveEvent event(this, at, removed);
      QAccessible::updateAccessibility(&event);
    } else if (!removed.isEmpty()) {
      QAccessibleTextUpdateEvent event(this, at, removed, inserted);
      QAccessible::updateAccessibility(&event);
    }
  }
  AnnounceCaret();
}

void TConsoleMemo::AnnounceCaret() {
  if (!QAccessible::isActive()) return;
  const int caret = text_.OffsetOf(text_.Caret());
  const int anchor = text_.OffsetOf(text_.Anchor());
  const std::pair<int, int> selection{std::min(caret, anchor), std::max(caret, anchor)};
  if (selection != announced_selection_) {
    announced_selection_ = selection;
    QAccessibleTextSelectionEvent event(this, selection.first, selection.second);
    QAccessible::updateAccessibility(&event);
  }
  if (caret != announced_caret_) {
    announced_caret_ = caret;
    QAccessibleTextCursorEvent event(this, caret);
    QAccessible::updateAccessibility(&event);
  }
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
    Apply(text_.Insert(AsSent(typed)));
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
  preedit_ = event->preeditString();
  preedit_formats_.clear();
  preedit_cursor_ = static_cast<int>(preedit_.size());
  preedit_cursor_shown_ = true;
  for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) {
      preedit_cursor_ = std::clamp(attribute.start, 0, static_cast<int>(preedit_.size()));
      preedit_cursor_shown_ = attribute.length != 0;
    } else if (attribute.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
      if (format.isValid() && attribute.length > 0) {
        preedit_formats_.append({attribute.start, attribute.length, format});
      }
    }
  }
  if (!committed.isEmpty()) {
    Apply(text_.Insert(AsSent(committed)));
  } else {
    Apply({line, 1, 1});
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

QPoint TConsoleMemo::DragPointInView() const {
  // Inside the rows wholly in view, so that the caret's row never scrolls
  // by itself.
  const int last_y = kTopGap + VisibleRows() * row_height_ - 1;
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
  const int rows = std::min(1 + std::abs(beyond) / row_height_, VisibleRows());
  bar_->setValue(bar_->value() + (beyond < 0 ? -rows : rows));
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
  Apply(lines.isEmpty() ? text_.EraseSelection() : text_.Insert(lines));
  Placed();
  wanted_x_ = -1;
  CaretMoved();
  Announce(before);
}

void TConsoleMemo::ScrollToPlace(TextPlace place) {
  ScrollToRow(RowOf(text_.Clamped(place)));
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
  const bool draw_caret =
      hasFocus() && caret_shown_ && (preedit_.isEmpty() || preedit_cursor_shown_);
  const bool plain_background = palette().base().style() == Qt::SolidPattern;
  FitCells();

  for (int line = first_line;
       TotalRows() > 0 && line < text_.LineCount() && row_starts_[line] <= last_row; ++line) {
    const QPointF at(margin_, LineTop(line));
    QList<QTextLayout::FormatRange> selections;
    if (text_.HasSelection() && from.line <= line && line <= to.line) {
      const int start = line == from.line ? LayoutPosition(from) : 0;
      const int end = line == to.line
                          ? LayoutPosition(to)
                          : LayoutPosition({line, static_cast<int>(text_.Line(line).size())});
      if (end > start) selections.append({start, end - start, selected});
    }
    const LaidOutLine& laid_out = laid_out_[line];
    // A glyph of a fallback font (Hangul among them) may reach past its
    // rows: kept inside them, a line looks the same whether the rows around
    // it are painted with it or not.
    const QRect rows = QRect(0, LineTop(line), width, laid_out.rows * row_height_) & rows_area;
    if (rows.isEmpty()) continue;
    painter.setClipRect(rows);
    covered_top = std::min(covered_top, rows.top());
    covered_bottom = std::max(covered_bottom, rows.bottom() + 1);
    // A row of printable ASCII in the text's own colour, nothing selected
    // and nothing being composed in it, comes from the cells; an empty one
    // is only blank.
    const bool plain = selections.isEmpty() && !laid_out.local && laid_out.rows == 1 &&
                       (preedit_.isEmpty() || line != caret.line);
    if (plain && text_.Line(line).isEmpty()) {
      painter.fillRect(rows & clip, palette().base());
    } else if (plain && plain_background && cells_.Draws(text_.Line(line), WrapWidth())) {
      cells_.DrawRow(painter, QPoint(margin_, LineTop(line)), width, text_.Line(line));
    } else {
      painter.fillRect(rows & clip, palette().base());
      Layout(line).draw(&painter, at, selections, clip);
    }
    if (draw_caret && line == caret.line) {
      Layout(line).drawCursor(&painter, at, LayoutPosition(caret), 1);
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
  if (event->timerId() == autoscroll_.timerId()) {
    Autoscroll();
    return;
  }
  if (event->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  caret_shown_ = !caret_shown_;
  viewport()->update(CaretRect());
}

}  // namespace window
