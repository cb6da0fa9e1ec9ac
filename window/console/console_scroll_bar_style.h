#pragma once

#include <QProxyStyle>
#include <QRect>
#include <QScrollBar>

namespace window {

// The application's style, with flat scroll bars: solid rectangles and the
// style's own arrows. The console's scroll bar moves with every chunk of
// device output, and the gradients and outlines of a styled one cost more to
// paint than all the new rows of text.
class ConsoleScrollBarStyle : public QProxyStyle {
  Q_OBJECT

 public:
  using QProxyStyle::QProxyStyle;

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
};

// A scroll bar that, when its range or value changes, paints again only the
// part its slider left or took: the console sets both on every chunk, and
// the slider moves by a pixel at a time, if at all.
class ConsoleScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  explicit ConsoleScrollBar(QWidget* parent = nullptr);

  // Range (from 0), page and value in one change, with the slider placed
  // once rather than after each. Only a change of value is announced.
  void SetRangeAndValue(int maximum, int page_step, int value);
  // The part of the bar the paint under way covers.
  const QRect& PaintedPart() const { return painted_part_; }

 protected:
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect SliderPlace() const;
  void UpdateMovedSlider();

  // Where the slider is drawn once the updates asked for are painted; empty
  // until the first paint, which paints the whole bar.
  QRect shown_slider_;
  QRect painted_part_;
  bool changing_ = false;
};

}  // namespace window
