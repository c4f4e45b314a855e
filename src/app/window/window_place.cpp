/*
 * Fits a window's rectangle into the available area by limiting its size first, so that neither
 * clamp below gets an upper bound under its lower one.
 */
#include "app/window/window_place.h"

#include <algorithm>

namespace keepstow {

QRect PlaceOnScreen(const QRect& design, const QRect& available) {
  const QSize size = design.size().boundedTo(available.size());
  // QRect::right() is left + width - 1: in an area 1920 wide from 0, a window 800 wide gets at
  // most 1919 - 800 + 1 = 1120.
  const int left =
      std::clamp(design.left(), available.left(), available.right() - size.width() + 1);
  const int top = std::clamp(design.top(), available.top(), available.bottom() - size.height() + 1);
  return QRect(QPoint(left, top), size);
}

}  // namespace keepstow
