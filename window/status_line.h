#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QString>

class QObject;

namespace window {

// The status line under "Output Message": a label that assistive technology
// knows as a status bar and that tells it each new text, which a screen
// reader speaks without the operator moving there.
class TStatusLine : public QLabel {
  Q_OBJECT

 public:
  TStatusLine(const QString& text, QWidget* parent);

  void Show(const QString& text);
};

// The status line as a screen reader sees it: a status bar whose name and
// text are the line's text.
class StatusLineAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit StatusLineAccessible(TStatusLine& line);

  // For QAccessible::installFactory: the interface of a TStatusLine.
  static QAccessibleInterface* Create(const QString& class_name, QObject* object);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QString text(QAccessible::Text kind) const override;

  // QAccessibleTextInterface: read only, nothing selected, the caret at 0.
  void selection(int selection_index, int* start_offset, int* end_offset) const override;
  int selectionCount() const override;
  void addSelection(int start_offset, int end_offset) override;
  void removeSelection(int selection_index) override;
  void setSelection(int selection_index, int start_offset, int end_offset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int start_offset, int end_offset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int start_index, int end_index) override;
  QString attributes(int offset, int* start_offset, int* end_offset) const override;

 private:
  const TStatusLine& Line() const;
};

}  // namespace window
