#pragma once

#include <QProxyStyle>

// The application's style, with scroll bars painted in bands of a few dozen
// rows. Qt's raster engine hands every fill taller than about a hundred rows
// to its thread pool and waits for it; for a scroll bar that moves on every
// chunk the hand-off costs several times the fill itself.
class TConsoleScrollBarStyle : public QProxyStyle {
  Q_OBJECT

 public:
  static constexpr int kBandRows = 64;

  using QProxyStyle::QProxyStyle;

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
};
