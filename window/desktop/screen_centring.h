#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <optional>

class QWidget;

namespace window {

// Centres a window on its screen as a whole, frame included, every time it
// is shown. The place is decided once the frame's size is known: on X11 the
// window manager is asked for it before the window maps, elsewhere it is
// known once the frame has come. A window that is resized while it is being
// shown (a message box takes its final size then), or that the window
// manager puts elsewhere before it shows, is put back; once it shows where
// it belongs, moves are the operator's.
class ScreenCentring : public QObject {
 public:
  explicit ScreenCentring(QWidget& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The frame's widths round the client area, once known.
  std::optional<QMargins> Frame() const;
  // Where the client area goes so that the frame is centred.
  std::optional<QPoint> Target() const;
  void Place();
  void CheckPlace();

  QWidget& window_;
  bool showing_ = false;
  bool exposed_ = false;
  // What the window manager said of the frame before the window mapped.
  std::optional<QMargins> frame_before_map_;
  // Places made while showing; a window manager that keeps moving the
  // window is let be after a few.
  int placements_ = 0;
};

}  // namespace window
