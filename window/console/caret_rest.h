#pragma once

#include <QObject>
#include <QTimer>

namespace window {

// Stops the caret blinking once the operator has left the keyboard alone for
// a while, as desktops do: a blinking caret wakes the program twice a second
// on a line that is otherwise quiet. The caret then stays on, and the
// pixmaps cached for drawing the window are let go, which Qt would otherwise
// wake for 30 s after drawing; the next key, click or focus change starts
// the caret blinking again.
class CaretRest : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRestAfterMs = 10'000;

  // Watches `widget`'s input and focus; the flash time is the application's.
  explicit CaretRest(QWidget& widget, int rest_after_ms = kRestAfterMs);
  ~CaretRest() override;

  bool Resting() const { return resting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Wake();
  void Rest();

  QTimer rest_;
  int flash_time_ms_;
  bool resting_ = false;
};

}  // namespace window
