#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <functional>

class QWidget;

namespace window {

// Qt drops a window manager's close request for a window that a modal box
// blocks, but an operator closing the main window expects the program to
// end, box or not. This filter sees the request before Qt drops it.
class WindowManagerClose : public QAbstractNativeEventFilter {
 public:
  WindowManagerClose(const QWidget& window, std::function<void()> on_close_while_blocked);
  ~WindowManagerClose() override;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  const QWidget& window_;
  std::function<void()> on_close_while_blocked_;
  quint32 protocols_atom_ = 0;
  quint32 delete_window_atom_ = 0;
};

}  // namespace window
