#include "window/console/caret_rest.h"

#include <QApplication>
#include <QEvent>
#include <QPixmapCache>
#include <QWidget>

namespace window {

CaretRest::CaretRest(QWidget& widget, int rest_after_ms)
    : QObject(&widget), flash_time_ms_(QApplication::cursorFlashTime()) {
  rest_.setSingleShot(true);
  rest_.setInterval(rest_after_ms);
  connect(&rest_, &QTimer::timeout, this, &CaretRest::Rest);
  widget.installEventFilter(this);
  if (widget.hasFocus()) rest_.start();
}

CaretRest::~CaretRest() {
  if (resting_) QApplication::setCursorFlashTime(flash_time_ms_);
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
      Wake();
      break;
    case QEvent::FocusOut:
      // Without the focus there is no caret to blink.
      rest_.stop();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void CaretRest::Wake() {
  if (resting_) {
    resting_ = false;
    QApplication::setCursorFlashTime(flash_time_ms_);
  }
  rest_.start();
}

void CaretRest::Rest() {
  resting_ = true;
  // A flash time of 0 shows the caret on, without a timer.
  QApplication::setCursorFlashTime(0);
  // Qt trims the pixmaps the style drew the window with 30 s after the last
  // one came, a wake-up of its own on a quiet line; letting them go now,
  // while awake anyway, stops that timer. The next paint draws them afresh.
  QPixmapCache::clear();
}

}  // namespace window
