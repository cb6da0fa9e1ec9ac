#include "window/desktop/screen_centring.h"

#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace window {

ScreenCentring::ScreenCentring(QWidget& window) : QObject(&window), window_(window) {
  window.installEventFilter(this);
}

bool ScreenCentring::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (watched != &window_ || shown_) break;
      shown_ = true;
      // The frame comes when the window manager shows the window.
      if (QWindow* handle = window_.windowHandle()) handle->installEventFilter(this);
      Centre();
      break;
    case QEvent::Resize:
      // A message box takes its final size while it is being shown, on a busy
      // machine only after its frame came. The windows are of fixed size, so
      // no resize is the operator's.
      if (watched == &window_ && shown_) Centre();
      break;
    case QEvent::Expose:
    case QEvent::Move:
      // Once framed, the window is centred with its frame; a move without a
      // frame, or after that, is someone else's to make.
      if (shown_ && !centred_in_frame_ && FrameKnown()) Centre();
      break;
    default:
      break;
  }
  return false;
}

bool ScreenCentring::FrameKnown() const {
  return window_.frameGeometry().size() != window_.size();
}

void ScreenCentring::Centre() {
  if (FrameKnown()) centred_in_frame_ = true;
  const QScreen* shown_on = window_.screen();
  if (shown_on == nullptr) return;
  QRect frame = window_.frameGeometry();
  frame.moveCenter(shown_on->geometry().center());
  if (frame.topLeft() != window_.frameGeometry().topLeft()) window_.move(frame.topLeft());
}

}  // namespace window
