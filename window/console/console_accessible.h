#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

class QObject;

namespace window {

class TConsoleMemo;

// The console as a screen reader sees it: editable text named "Console",
// read by offset into its text (its lines joined with LF, in UTF-16 units),
// with the caret and the selection, as the edit control it stands in for
// offered. What assistive technology writes into it enters the console as a
// paste does; nothing of it goes to the device.
class ConsoleAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
 public:
  explicit ConsoleAccessible(TConsoleMemo& console);

  // For QAccessible::installFactory: the interface of a TConsoleMemo.
  static QAccessibleInterface* Create(const QString& class_name, QObject* object);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;

  // QAccessibleTextInterface.
  void selection(int selection_index, int* start_offset, int* end_offset) const override;
  int selectionCount() const override;
  void addSelection(int start_offset, int end_offset) override;
  void removeSelection(int selection_index) override;
  void setSelection(int selection_index, int start_offset, int end_offset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(QAccessible::Text kind) const override;
  QString text(int start_offset, int end_offset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int start_index, int end_index) override;
  QString attributes(int offset, int* start_offset, int* end_offset) const override;

  // QAccessibleEditableTextInterface.
  void deleteText(int start_offset, int end_offset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int start_offset, int end_offset, const QString& text) override;

 private:
  TConsoleMemo& Console() const;
};

}  // namespace window
