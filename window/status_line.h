#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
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
// text are the line's text. Its one child is a notification of the same
// text that shows anew with each text: screen readers speak a notification
// of a status bar as it shows (Orca does), where they leave a name or text
// change of an object without the focus unspoken.
class StatusLineAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit StatusLineAccessible(TStatusLine& line);
  ~StatusLineAccessible() override;

  // For QAccessible::installFactory: the interface of a TStatusLine.
  static QAccessibleInterface* Create(const QString& class_name, QObject* object);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QString text(QAccessible::Text kind) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;

  // The notification, made and registered on first use.
  QAccessibleInterface* Notification() const;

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

  mutable QAccessible::Id notification_ = 0;
};

// The status bar's notification: the line's text, where the line is. Of no
// object of its own, so that Qt keeps it apart from the line's interface.
class StatusNotificationAccessible : public QAccessibleInterface {
 public:
  explicit StatusNotificationAccessible(TStatusLine& line);

  bool isValid() const override;
  QObject* object() const override;
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text kind, const QString& text) override;
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;

 private:
  QPointer<TStatusLine> line_;
};

}  // namespace window
