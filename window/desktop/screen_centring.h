#pragma once

#include <QObject>

class QWidget;

namespace window {

// Centres a window on its screen as a whole, frame included: when it is first
// shown, and again once the window manager has put its frame round it, since
// only then is the frame's size known.
class ScreenCentring : public QObject {
 public:
  explicit ScreenCentring(QWidget& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FrameKnown() const;
  void Centre();

  QWidget& window_;
  bool shown_ = false;
  bool centred_in_frame_ = false;
};

}  // namespace window
