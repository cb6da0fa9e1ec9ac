/*
 * Shows status text in a label and reports each showing to assistive technology while that is
 * active. Show sets the label, sends a text change event and then has the label's accessible
 * interface add a notification, whose creation and appearance it reports in turn. Qt keeps the
 * notifications and the status bar holds only their ids, from which its child methods answer.
 * Create must be installed as an interface factory before Qt first makes an interface for the
 * line; otherwise Show finds one of another type and stops after the text change event.
 */
#include "window/status_line.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace window {

namespace {

// Notifications kept for readers that come to them late.
constexpr std::size_t kKeptNotifications = 8;

}  // namespace

TStatusLine::TStatusLine(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TStatusLine::Show(const QString& text) {
  // A copy, because the change event needs the old text after setText has replaced it.
  const QString before = this->text();
  // QLabel tells of its new name itself; the text's change is told as well,
  // with the text, for the screen readers that speak a status bar's text.
  setText(text);
  // With no assistive technology active, no notification is stored either, so a reader that starts
  // later finds none for the texts shown until then.
  if (!QAccessible::isActive()) return;
  // The change is told as a whole, with no search for common parts: going from "Ready" to "Done"
  // replaces all of "Ready" at offset 0.
  QAccessibleTextUpdateEvent changed(this, 0, before, text);
  QAccessible::updateAccessibility(&changed);
  // A notification of the new text comes into the status bar and shows.
  auto* status_bar =
      dynamic_cast<StatusLineAccessible*>(QAccessible::queryAccessibleInterface(this));
  if (status_bar == nullptr) return;
  // The notification has to be registered before the events are built, since they refer to it by
  // its id; it has no QObject they could name instead.
  QAccessibleInterface* notification = status_bar->Announce(text);
  QAccessibleEvent created(notification, QAccessible::ObjectCreated);
  QAccessible::updateAccessibility(&created);
  QAccessibleEvent shown(notification, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

StatusLineAccessible::StatusLineAccessible(TStatusLine& line)
    : QAccessibleWidget(&line, QAccessible::StatusBar) {}

// Qt removes an interface by itself when its object is destroyed, but the notifications have no
// object, so they would stay registered unless deleted here.
StatusLineAccessible::~StatusLineAccessible() {
  for (const QAccessible::Id id : notifications_) QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* StatusLineAccessible::Announce(const QString& text) {
  // Registering hands the notification to Qt. Only the id is kept, and the pointer is looked up
  // again whenever it is needed.
  notifications_.push_back(QAccessible::registerAccessibleInterface(
      new StatusNotificationAccessible(*static_cast<TStatusLine*>(widget()), text)));
  // The new one is added first and the oldest then dropped: the ninth makes the count 9, and
  // removing the front brings it back to 8. The indexes of the others move down by one.
  if (notifications_.size() > kKeptNotifications) {
    QAccessible::deleteAccessibleInterface(notifications_.front());
    notifications_.pop_front();
  }
  return QAccessible::accessibleInterface(notifications_.back());
}

int StatusLineAccessible::childCount() const {
  return static_cast<int>(notifications_.size());
}

QAccessibleInterface* StatusLineAccessible::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return QAccessible::accessibleInterface(notifications_[static_cast<std::size_t>(index)]);
}

// Gives the position in `notifications_`, 0 for the oldest, or -1 for null or an interface that is
// not among them. The cast is needed because uniqueId takes a non-const pointer.
int StatusLineAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (child == nullptr) return -1;
  const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
  const auto found = std::find(notifications_.begin(), notifications_.end(), id);
  return found == notifications_.end() ? -1 : static_cast<int>(found - notifications_.begin());
}

QAccessibleInterface* StatusLineAccessible::childAt(int x, int y) const {
  // The newest notification stands where the line is.
  return rect().contains(x, y) && childCount() > 0 ? child(childCount() - 1) : nullptr;
}

// Null leaves the object to Qt's other factories. Both the class name and the object's real type
// must match, as the constructor needs a TStatusLine.
QAccessibleInterface* StatusLineAccessible::Create(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(TStatusLine::staticMetaObject.className())) return nullptr;
  auto* line = qobject_cast<TStatusLine*>(object);
  return line == nullptr ? nullptr : new StatusLineAccessible(*line);
}

// The cast holds because the constructor accepts nothing but a TStatusLine.
const TStatusLine& StatusLineAccessible::Line() const {
  return *static_cast<const TStatusLine*>(widget());
}

void* StatusLineAccessible::interface_cast(QAccessible::InterfaceType type) {
  // The cast to the base must come before the conversion to void*: the text interface is the
  // second base and has an address of its own within the object, which a bare `this` would miss.
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString StatusLineAccessible::text(QAccessible::Text kind) const {
  if (kind == QAccessible::Name) return Line().text();
  return QAccessibleWidget::text(kind);
}

void StatusLineAccessible::selection(int selection_index, int* start_offset,
                                     int* end_offset) const {
  (void)selection_index;
  *start_offset = 0;
  *end_offset = 0;
}

int StatusLineAccessible::selectionCount() const {
  return 0;
}

void StatusLineAccessible::addSelection(int start_offset, int end_offset) {
  (void)start_offset;
  (void)end_offset;
}

void StatusLineAccessible::removeSelection(int selection_index) {
  (void)selection_index;
}

void StatusLineAccessible::setSelection(int selection_index, int start_offset, int end_offset) {
  (void)selection_index;
  (void)start_offset;
  (void)end_offset;
}

int StatusLineAccessible::cursorPosition() const {
  return 0;
}

void StatusLineAccessible::setCursorPosition(int position) {
  (void)position;
}

// Both offsets are brought into range, and the end is never before the start, since mid takes a
// negative length to mean the rest. For "Ready", (2, 4) gives "ad", (2, -1) gives "ady" and (4, 2)
// gives an empty text.
QString StatusLineAccessible::text(int start_offset, int end_offset) const {
  const QString& all = Line().text();
  const qsizetype start = std::clamp<qsizetype>(start_offset, 0, all.size());
  // An end of -1 asks for the rest.
  const qsizetype end =
      end_offset < 0 ? all.size() : std::clamp<qsizetype>(end_offset, start, all.size());
  return all.mid(start, end - start);
}

int StatusLineAccessible::characterCount() const {
  return static_cast<int>(Line().text().size());
}

QRect StatusLineAccessible::characterRect(int offset) const {
  const QString& all = Line().text();
  // The offset just past the last character has no rectangle either, so an empty text yields an
  // empty one for every offset.
  if (offset < 0 || offset >= all.size()) return {};
  const QFontMetrics metrics(Line().font());
  const QRect contents = Line().contentsRect();
  // The left edge is the width of the text before the character: for offset 2 in "Ready", the
  // width of "Re".
  const QRect in_line(contents.left() + metrics.horizontalAdvance(all.left(offset)), contents.top(),
                      metrics.horizontalAdvance(all.at(offset)), metrics.height());
  // Accessibility works in screen coordinates, so the rectangle is moved by the line's place on
  // the screen.
  return in_line.translated(Line().mapToGlobal(QPoint(0, 0)));
}

// Tries the characters from the left against a point in screen coordinates, as characterRect
// returns them; -1 means that the point is on none.
int StatusLineAccessible::offsetAtPoint(const QPoint& point) const {
  for (int offset = 0; offset < characterCount(); ++offset) {
    if (characterRect(offset).contains(point)) return offset;
  }
  return -1;
}

void StatusLineAccessible::scrollToSubstring(int start_index, int end_index) {
  // The line shows its whole text.
  (void)start_index;
  (void)end_index;
}

// Reports the whole text as a single run without attributes, whatever the offset.
QString StatusLineAccessible::attributes(int offset, int* start_offset, int* end_offset) const {
  (void)offset;
  *start_offset = 0;
  *end_offset = characterCount();
  return {};
}

StatusNotificationAccessible::StatusNotificationAccessible(TStatusLine& line, const QString& text)
    : line_(&line), text_(text) {}

bool StatusNotificationAccessible::isValid() const {
  // The QPointer turns null when the label is destroyed, so a notification that outlives it
  // reports itself invalid, and the methods that use the line check for that first.
  return !line_.isNull();
}

QObject* StatusNotificationAccessible::object() const {
  return nullptr;
}

QWindow* StatusNotificationAccessible::window() const {
  return line_.isNull() ? nullptr : line_->window()->windowHandle();
}

QAccessibleInterface* StatusNotificationAccessible::parent() const {
  // Looked up through the line each time, so no pointer to the status bar is held that could
  // outlast it.
  return line_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(line_.data());
}

QAccessibleInterface* StatusNotificationAccessible::child(int index) const {
  (void)index;
  return nullptr;
}

int StatusNotificationAccessible::childCount() const {
  return 0;
}

int StatusNotificationAccessible::indexOfChild(const QAccessibleInterface* child) const {
  (void)child;
  return -1;
}

QAccessibleInterface* StatusNotificationAccessible::childAt(int x, int y) const {
  (void)x;
  (void)y;
  return nullptr;
}

QAccessibleInterface* StatusNotificationAccessible::focusChild() const {
  return nullptr;
}

QString StatusNotificationAccessible::text(QAccessible::Text kind) const {
  return kind == QAccessible::Name ? text_ : QString();
}

void StatusNotificationAccessible::setText(QAccessible::Text kind, const QString& text) {
  // The line's text is the program's, not assistive technology's.
  (void)kind;
  (void)text;
}

QRect StatusNotificationAccessible::rect() const {
  if (line_.isNull()) return {};
  return QRect(line_->mapToGlobal(QPoint(0, 0)), line_->size());
}

QAccessible::Role StatusNotificationAccessible::role() const {
  return QAccessible::Notification;
}

QAccessible::State StatusNotificationAccessible::state() const {
  QAccessible::State state;
  // Depends on the line's present text: once "B" replaces "A", the notification of "A" turns
  // invisible, and it is visible again if "A" returns while it is still kept. Show sets the text
  // before it announces, so a new notification already matches when its events go out.
  state.invisible = line_.isNull() || !line_->isVisible() || line_->text() != text_;
  return state;
}

}  // namespace window
