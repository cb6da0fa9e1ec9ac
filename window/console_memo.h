#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>

namespace window {

// The console: device lines are added at the end, the operator types at the
// caret. Long lines wrap at the widget's width.
class TConsoleMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TConsoleMemo(QWidget* parent = nullptr);

  // Adds a line the way a memo's line list does: after the last line, which
  // is left empty for the caret unless the operator has typed into it. The
  // line enters the text with the others of its chunk, at ShowAddedLines.
  void AddLine(const QString& line);
  // Enters the lines added since the last call, puts the caret after them and
  // scrolls them into view: once per chunk, since every edit lays out and
  // every scroll moves the whole view.
  void ShowAddedLines();
  // Empties the console, lines not yet shown included.
  void ClearLines();

  // Displayed rows, a wrapped line once per row; an empty last row does not
  // count. Lays out whatever the widget has not laid out yet.
  int DisplayedRows();

 signals:
  // The characters a keystroke or the input method produced, before they
  // enter the text. Tab produces none: it moves the focus.
  void CharactersTyped(const QString& characters);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void EnterAddedLines();
  // Rows of one block, laid out first if the widget has not done so.
  int RowsOf(const QTextBlock& block) const;

  // The rows of every block, kept up as lines come so that counting them
  // does not visit the whole console per chunk. Any other edit, and any
  // change of width or font, has them counted afresh.
  int rows_ = 0;
  bool rows_known_ = false;
  bool entering_lines_ = false;

  // Where device lines go in: the end of the text.
  QTextCursor end_;
  QStringList added_lines_;
  bool lines_added_since_shown_ = false;
};

}  // namespace window
