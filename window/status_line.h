#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <deque>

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
// text are the line's text. Each new text comes with a notification of its
// own, a child of the status bar that shows with it: screen readers speak a
// notification of a status bar as it shows (Orca does), where they leave a
// name or text change of an object without the focus unspoken. A reader that
// comes to an event late still finds the text it came with; the last few
// notifications are kept for that.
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

  // A notification of `text`, the status bar's newest child.
  QAccessibleInterface* Announce(const QString& text);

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

  // The notifications' ids, oldest first.
  std::deque<QAccessible::Id> notifications_;
};

// One of the status bar's notifications: a text the line showed, where the
// line is; shown while it is the line's text. Of no object of its own, so
// that Qt keeps it apart from the line's interface.
class StatusNotificationAccessible : public QAccessibleInterface {
 public:
  StatusNotificationAccessible(TStatusLine& line, const QString& text);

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
  const QString text_;
};

}  // namespace window
