#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <functional>

class QWidget;

namespace window {

// Qt drops a window manager's close request for a window that a modal box
// blocks, but an operator closing the main window expects the program to
// end, box or not. This filter sees the request before Qt drops it.
class TWindowManagerClose : public QAbstractNativeEventFilter {
 public:
  TWindowManagerClose(const QWidget& window, std::function<void()> onCloseWhileBlocked);
  ~TWindowManagerClose() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  const QWidget& window_;
  std::function<void()> onCloseWhileBlocked_;
  quint32 protocolsAtom_ = 0;
  quint32 deleteWindowAtom_ = 0;
};

}  // namespace window
