#pragma once

#include <QPlainTextEdit>
#include <QString>

// The console: device lines are added at the end, the operator types at the
// caret. Long lines wrap at the widget's width.
class TConsoleMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TConsoleMemo(QWidget* parent = nullptr);

  // Adds a line the way a memo's line list does: after the last line, which
  // is left empty for the caret unless the operator has typed into it.
  void AddLine(const QString& line);
  // Puts the caret after the lines added since the last call and scrolls
  // them into view: once per chunk, since every scroll moves the whole view.
  void ShowAddedLines();

  // Displayed rows, a wrapped line once per row; an empty last row does not
  // count. Lays out whatever the widget has not laid out yet.
  int DisplayedRows() const;

 signals:
  // The characters a keystroke or the input method produced, before they
  // enter the text. Tab produces none: it moves the focus.
  void CharactersTyped(const QString& characters);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  bool linesAddedSinceShown_ = false;
};
