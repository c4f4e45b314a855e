#pragma once

#include <QRect>

namespace keepstow {

// Where a window opens, frame included: its design place when all of it fits the screen's
// available area; otherwise moved, and shrunk where it must be, so that all of it is on screen.
QRect PlaceOnScreen(const QRect& design, const QRect& available);

}  // namespace keepstow
