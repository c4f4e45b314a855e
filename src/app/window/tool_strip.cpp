/*
 * Draws a two-pixel edge along the strip's bottom, dark above light.
 */
#include "app/window/tool_strip.h"

#include <QPainter>

namespace keepstow {

void ToolStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // At height 30, dark is row 28, light 29.
  const int bottom = height() - 1;
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, bottom - 1, width() - 1, bottom - 1);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, bottom, width() - 1, bottom);
}

}  // namespace keepstow
