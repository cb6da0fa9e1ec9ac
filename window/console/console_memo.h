#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>
#include <QVariant>
#include <memory>
#include <vector>

#include "window/console/console_scroll_bar_style.h"
#include "window/console/console_text.h"

namespace window {

// The console: device lines are added at the end, the operator types at the
// caret. Long lines wrap at the widget's width.
//
// A widget of its own rather than a text editor: it receives a chunk of
// lines twenty times a second, and each chunk costs here only the layout of
// its own lines, a scroll of the rows already shown and the paint of the new
// ones.
class TConsoleMemo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The colour of the program's own lines: the status line's blue.
  static constexpr QRgb kLocalLineColour = 0x0000ff;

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
  // Enters the lines added since the last call, puts the caret after them and
  // scrolls them into view, painting only what changed.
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
  // One line's layout, wrapped at the present width.
  struct LaidOutLine {
    std::unique_ptr<QTextLayout> layout;
    int rows = 1;
    bool local = false;  // the program's own
  };

  void EnterAddedLines();
  void MovePreeditFrom(int line);
  // Brings the layouts and row counts in line with an edit of the text. The
  // lines put in are the program's own where `local` says so, one flag a
  // line. Without flags, lines edited within keep what they were, and lines
  // split or joined are no longer the program's: what the operator types
  // never takes its colour from a line next to it.
  void Apply(const LineSpan& span, const std::vector<bool>& local = {});
  void LayOut(LaidOutLine& laid_out, int line) const;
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
  TextPlace PlaceAt(const QPoint& point) const;
  // The place `rows` display rows above or below `place`, at its x.
  TextPlace PlaceRowsAway(TextPlace place, int rows);
  TextPlace RowStartOrEnd(TextPlace place, bool end) const;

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

  // The vertical scroll bar, as the console's own kind.
  ConsoleScrollBar* bar_ = nullptr;

  QString preedit_;
  QBasicTimer blink_;
  bool caret_shown_ = true;
  // The x the caret keeps while it moves up and down rows.
  qreal wanted_x_ = -1;
};

}  // namespace window
