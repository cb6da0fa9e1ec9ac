#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

#include "window/console/console_announcer.h"
#include "window/console/console_glyph_cells.h"
#include "window/console/console_rows.h"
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
// and so does a selection, whatever comes meanwhile. Its rows and the view's
// place over them are ConsoleRows'; the widget paints them, takes the mouse
// and the keys, and tells assistive technology what changed
// (ConsoleAnnouncer).
class TConsoleMemo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The colour of the program's own lines: the status line's blue.
  static constexpr QRgb kLocalLineColour = ConsoleRows::kLocalLineColour;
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
  bool IsLocalLine(int line) const { return rows_.IsLocal(line); }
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
  qreal WrapWidth() const { return rows_.WrapWidth(); }
  int RowHeight() const { return rows_.RowHeight(); }
  // The rows the lines take and the view's place over them, as shown.
  const ConsoleRows& Rows() const { return rows_; }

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
  void FitCells();
  // Lays every line out again at the viewport's size, the scroll bar with it.
  void LayOutAll();
  // The scroll bar shows the view's place (ConsoleRows::Top, LastTop).
  void ShowView();

  // Where things are on the viewport, for assistive technology.
  QRect CharacterRect(TextPlace place) const { return rows_.CharacterRect(place); }
  TextPlace PlaceAt(const QPoint& point) const { return rows_.PlaceAt(point); }
  // The place `rows` display rows above or below `place`, at its x.
  TextPlace PlaceRowsAway(TextPlace place, int rows);
  // The word or the line `place` is in, as a double or triple click takes it.
  std::pair<TextPlace, TextPlace> UnitAt(TextPlace place, SelectBy unit) const;

  // After the operator moved the caret or edited: shown, scrolled into view,
  // blinking from the on phase.
  void CaretMoved();
  void ScrollToCaret();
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
  void SetPrimarySelection() const;

  // What assistive technology asks for, by offset into the text.
  void SelectFromOutside(TextPlace anchor, TextPlace caret);
  void EditFromOutside(TextPlace from, TextPlace to, const QString& text);
  void ScrollToPlace(TextPlace place);

  ConsoleText text_;
  ConsoleRows rows_{text_};
  ConsoleAnnouncer announcer_{*this, text_};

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

  // Whether the caret shows in the input method's syllable being composed
  // (ConsoleRows::Preedit): hidden when the input method says so.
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

  SentText sent_text_;
};

}  // namespace window
