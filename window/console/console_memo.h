#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "window/console/console_glyph_cells.h"
#include "window/console/console_scroll_bar_style.h"
#include "window/console/console_text.h"

namespace window {

class ConsoleAccessible;

// The console: device lines are added at the end, the operator types at the
// caret. Long lines wrap at the widget's width.
//
// A widget of its own rather than a text editor: it receives a chunk of
// lines twenty times a second, and each chunk costs here only the layout of
// its own lines, a scroll of the rows already shown and the paint of the new
// ones.
//
// As a terminal does, it follows the newest line only while the view shows
// it: scrolled up to read back, the view stays where the operator put it,
// and so does a selection, whatever comes meanwhile.
class TConsoleMemo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The colour of the program's own lines: the status line's blue.
  static constexpr QRgb kLocalLineColour = 0x0000ff;
  // What typed text becomes on its way to the device; the console shows
  // that in its place, so that it shows what went out.
  using SentText = std::function<QString(const QString&)>;

  explicit TConsoleMemo(QWidget* parent = nullptr);
  ~TConsoleMemo() override;

  // Adds a line the way a memo's line list does: after the last line, which
  // is left empty for the caret unless the operator has typed into it. The
  // line enters the text with the others of its chunk, at ShowAddedLines.
  void AddLine(const QString& line);
  // A line of the program's own, added as AddLine adds a device's, in
  // kLocalLineColour.
  void AddLocalLine(const QString& line);
  bool IsLocalLine(int line) const { return laid_out_[line].local; }
  // Enters the lines added since the last call and paints only what changed.
  // A view that showed the last row scrolls on to the new last row, and a
  // caret at the end goes after the new lines; otherwise both stay.
  void ShowAddedLines();
  // Empties the console, lines not yet shown included.
  void ClearLines();

  // Displayed rows, a wrapped line once per row; an empty last row does not
  // count.
  int DisplayedRows();

  // The text, its lines joined with LF; setting it puts the caret at the start.
  QString PlainText() const { return text_.Text(); }
  void SetPlainText(const QString& text);
  bool CaretAtEnd() const { return text_.CaretAtEnd(); }
  QString SelectedText() const { return text_.SelectedText(); }
  // The width lines wrap at, inside the margins.
  qreal WrapWidth() const;
  int RowHeight() const { return row_height_; }

  void SetSentText(SentText sent_text) { sent_text_ = std::move(sent_text); }

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 signals:
  // The characters a keystroke or the input method produced, before they
  // enter the text. Tab produces none: it moves the focus.
  void CharactersTyped(const QString& characters);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  friend class ConsoleAccessible;

  // One line's layout, wrapped at the present width.
  struct LaidOutLine {
    // None yet for a line of one row that the glyph cells draw: made when
    // something asks where its characters are (Layout).
    mutable std::unique_ptr<QTextLayout> layout_if_made;
    int rows = 1;
    bool local = false;  // the program's own
  };

  // What a mouse selection grows by while the button is held: a character
  // after a click, a word after a double click, a line after a triple one.
  enum class SelectBy { kCharacter, kWord, kLine };

  // The caret, the selection and the text as they were before an
  // operator's action, to tell the screen reader and the X selection what
  // the action changed.
  struct Before {
    TextPlace caret;
    TextPlace anchor;
    QString text;  // only while an assistive technology listens
  };

  void EnterAddedLines();
  void MovePreeditFrom(int line);
  // Brings the layouts and row counts in line with an edit of the text. The
  // lines put in are the program's own where `local` says so, one flag a
  // line. Without flags, lines edited within keep what they were, and lines
  // split or joined are no longer the program's: what the operator types
  // never takes its colour from a line next to it.
  void Apply(const LineSpan& span, const std::vector<bool>& local = {});
  // Counts line's rows, laying it out unless the glyph cells draw it.
  void LayOut(int line);
  std::unique_ptr<QTextLayout> MakeLayout(int line) const;
  const QTextLayout& Layout(int line) const;
  void FitCells();
  void LayOutAll();
  void CountRowsFrom(int line);
  int TotalRows() const { return row_starts_.back(); }
  int VisibleRows() const;
  int ScrollMaximum() const;
  void UpdateScrollRange();

  // Where things are on the viewport: a line's top, the caret's rectangle,
  // the text place under a point, the row of a place.
  int LineTop(int line) const;
  int RowOf(TextPlace place) const;
  // A place's position in its line's layout, and the layout row it is on.
  int LayoutPosition(TextPlace place) const;
  QTextLine LayoutRow(TextPlace place) const;
  QRect CaretRect() const;
  // The rectangle of the character that starts at `place`, on the viewport.
  QRect CharacterRect(TextPlace place) const;
  TextPlace PlaceAt(const QPoint& point) const;
  // The place on display row `row` (kept inside the text) at viewport x.
  TextPlace PlaceAtRow(int row, int x) const;
  // The place `rows` display rows above or below `place`, at its x.
  TextPlace PlaceRowsAway(TextPlace place, int rows);
  TextPlace RowStartOrEnd(TextPlace place, bool end) const;
  // The word or the line `place` is in, as a double or triple click takes it.
  std::pair<TextPlace, TextPlace> UnitAt(TextPlace place, SelectBy unit) const;

  // After the operator moved the caret or edited: shown, scrolled into view,
  // blinking from the on phase.
  void CaretMoved();
  void ScrollToCaret();
  void ScrollToRow(int row);
  void RestartBlink();
  void UpdateRowsFrom(int row);
  bool HandleEditingKey(QKeyEvent* event, const QString& typed);
  bool HandleMovementKey(QKeyEvent* event);
  void Copy() const;
  void Paste();
  QString AsSent(const QString& typed) const;

  // The mouse selection grown to `place`, by the unit the press chose.
  void SelectTo(TextPlace place);
  // A drag held past the top or bottom edge scrolls, and the selection
  // grows with it.
  void Autoscroll();
  QPoint DragPointInView() const;

  // The operator put the caret or the selection where it now is.
  void Placed();
  Before Now() const;
  // Tells the screen reader what changed since `before`, and puts a changed
  // selection in the X selection unless the mouse is still making it.
  void Announce(const Before& before);
  void AnnounceCaret();
  void SetPrimarySelection() const;

  // What assistive technology asks for, by offset into the text.
  void SelectFromOutside(TextPlace anchor, TextPlace caret);
  void EditFromOutside(TextPlace from, TextPlace to, const QString& text);
  void ScrollToPlace(TextPlace place);

  ConsoleText text_;
  std::vector<LaidOutLine> laid_out_;
  // The first row of each line, and the row count after the last.
  std::vector<int> row_starts_{0};
  int row_height_ = 1;
  int margin_ = 4;

  QStringList added_lines_;
  std::vector<bool> added_local_;
  // The first row of the text that has changed since it was last shown; -1
  // while no lines have come since.
  int first_unshown_row_ = -1;
  // New lines took the caret to the end since they were last shown.
  bool caret_went_to_end_ = false;
  // The operator put the caret or a selection somewhere other than the end:
  // new lines leave it there.
  bool caret_placed_ = false;

  // The vertical scroll bar, as the console's own kind.
  ConsoleScrollBar* bar_ = nullptr;
  // Rows of printable ASCII are drawn from these.
  ConsoleGlyphCells cells_;

  // The input method's syllable being composed, with its look and its cursor
  // (a position in it; hidden when the input method says so).
  QString preedit_;
  QList<QTextLayout::FormatRange> preedit_formats_;
  int preedit_cursor_ = 0;
  bool preedit_cursor_shown_ = true;

  QBasicTimer blink_;
  bool caret_shown_ = true;
  // The x the caret keeps while it moves up and down rows.
  qreal wanted_x_ = -1;

  // The mouse selection under way: its unit, the word or line first taken,
  // where the pointer is, and the timer that scrolls while it is past an edge.
  bool dragging_ = false;
  SelectBy select_by_ = SelectBy::kCharacter;
  TextPlace unit_start_;
  TextPlace unit_end_;
  QPoint drag_point_;
  QBasicTimer autoscroll_;
  // A press this soon after a double click, this near it, is a triple click.
  QElapsedTimer since_double_click_;
  QPoint double_click_point_;

  // The caret's offset and the selection last told to assistive technology.
  int announced_caret_ = -1;
  std::pair<int, int> announced_selection_{-1, -1};

  SentText sent_text_;
};

}  // namespace window
