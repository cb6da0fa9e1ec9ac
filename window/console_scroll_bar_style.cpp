/*
 * Paints a scroll bar in horizontal bands, repeating the base style's whole drawing for each band
 * under a clip; other controls go straight to the base style.
 */
#include "window/console_scroll_bar_style.h"

#include <QPainter>
#include <QRect>
#include <QStyleOptionComplex>

void TConsoleScrollBarStyle::drawComplexControl(ComplexControl control,
                                                const QStyleOptionComplex* option,
                                                QPainter* painter, const QWidget* widget) const {
  if (control != CC_ScrollBar || option == nullptr || painter == nullptr) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const QRect area = option->rect;
  for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
    painter->save();
    // Intersecting keeps a clip the caller has already set, which replacing it would lose.
    painter->setClipRect(QRect(area.left(), top, area.width(), kBandRows), Qt::IntersectClip);
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    painter->restore();
  }
}
