#pragma once

#include <QProxyStyle>

// The application's style, with flat scroll bars: solid rectangles and the
// style's own arrows. The console's scroll bar moves with every chunk of
// device output, and the gradients and outlines of a styled one cost more to
// paint than all the new rows of text.
class TConsoleScrollBarStyle : public QProxyStyle {
  Q_OBJECT

 public:
  using QProxyStyle::QProxyStyle;

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
};
