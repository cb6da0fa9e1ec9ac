/*
 * Draws a scroll bar from solid fills and keeps its repaints down to the strip the slider crossed.
 * The bar compares the slider's place with the one last recorded and schedules an update of the
 * two together. While that paint runs it holds the event's rectangle, which the style reads back
 * to skip buttons and slider outside it.
 */
#include "window/console/console_scroll_bar_style.h"

#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QSignalBlocker>
#include <QStyleOptionSlider>

namespace window {

namespace {

void FillOutlined(QPainter& painter, const QRect& place, const QColor& fill,
                  const QColor& outline) {
  // The outline is what the second fill leaves showing: a place of 16 by 16 pixels gets a 14 by 14
  // inside and a border one pixel wide.
  painter.fillRect(place, outline);
  painter.fillRect(place.adjusted(1, 1, -1, -1), fill);
}

}  // namespace

void ConsoleScrollBarStyle::drawComplexControl(ComplexControl control,
                                               const QStyleOptionComplex* option, QPainter* painter,
                                               const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || bar == nullptr || painter == nullptr) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // A paint of the moved slider's strip leaves the arrows alone.
  QRect painted = bar->rect;
  if (const auto* console_bar = qobject_cast<const ConsoleScrollBar*>(widget)) {
    painted = console_bar->PaintedPart();
  }
  const QColor window = bar->palette.color(QPalette::Window);
  const QColor button = bar->palette.color(QPalette::Button);
  const QColor outline = window.darker(140);
  const bool horizontal = bar->orientation == Qt::Horizontal;

  painter->fillRect(bar->rect, window.darker(108));
  for (const SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine, SC_ScrollBarSlider}) {
    if ((bar->subControls & part) == 0) continue;
    const QRect place = proxy()->subControlRect(CC_ScrollBar, bar, part, widget);
    if (!place.isValid() || !place.intersects(painted)) continue;
    const bool active = (bar->activeSubControls & part) != 0;
    QColor fill = button;
    // Sunken is tested first because a pressed part is usually under the pointer too, and would
    // otherwise take the lighter hover fill.
    if (active && (bar->state & State_Sunken)) {
      fill = button.darker(110);
    } else if (active && (bar->state & State_MouseOver)) {
      fill = button.lighter(104);
    }
    FillOutlined(*painter, place, fill, outline);
    if (part == SC_ScrollBarSlider) continue;

    QStyleOption arrow = *bar;
    arrow.rect = place.adjusted(3, 3, -3, -3);
    const bool back = part == SC_ScrollBarSubLine;
    const PrimitiveElement shape = horizontal
                                       ? (back ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight)
                                       : (back ? PE_IndicatorArrowUp : PE_IndicatorArrowDown);
    proxy()->drawPrimitive(shape, &arrow, painter, widget);
  }
}

ConsoleScrollBar::ConsoleScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

QRect ConsoleScrollBar::SliderPlace() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void ConsoleScrollBar::SetRangeAndValue(int maximum, int page_step, int value) {
  changing_ = true;
  // Kept because setRange can move the value while signals are blocked: with the value at 50, a
  // new maximum of 40 and 30 asked for, the bar announces 40 and then 30.
  const int before = this->value();
  {
    // The range goes unannounced: the scroll area hears of each change only
    // to decide whether to show the bar, which is always shown, and that
    // decision, queued, lays out its bars again after every chunk.
    const QSignalBlocker unannounced(this);
    setPageStep(page_step);
    setRange(0, maximum);
  }
  // A value the new range moved is announced all the same.
  if (this->value() != before) emit valueChanged(this->value());
  setValue(value);
  changing_ = false;
  UpdateMovedSlider();
}

void ConsoleScrollBar::sliderChange(SliderChange change) {
  // Before the first paint there is no slider place to compare with, and a turned bar changes
  // everywhere, so QScrollBar handles both.
  if (change == SliderOrientationChange || shown_slider_.isEmpty()) {
    QScrollBar::sliderChange(change);
    return;
  }
  // Inside SetRangeAndValue the page, range and value changes each arrive here, so the slider
  // waits for the single comparison at its end.
  if (!changing_) UpdateMovedSlider();
}

void ConsoleScrollBar::UpdateMovedSlider() {
  if (shown_slider_.isEmpty()) return;
  const QRect slider = SliderPlace();
  if (slider == shown_slider_) return;
  // A slider 20 pixels high that moves down by one asks for a strip 21 high. The new place is
  // recorded before the paint comes, so a second move starts from it; Qt joins updates still
  // waiting.
  update(slider.united(shown_slider_));
  shown_slider_ = slider;
}

void ConsoleScrollBar::paintEvent(QPaintEvent* event) {
  painted_part_ = event->rect();
  QScrollBar::paintEvent(event);
  painted_part_ = rect();
  shown_slider_ = SliderPlace();
}

}  // namespace window
