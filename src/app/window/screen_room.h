#pragma once

#include <QRect>

class QWidget;

namespace keepstow {

// Room a box may take: the free area of the screen its owner is on (the primary screen's when
// it has none), less the window frame's allowance on each side.
QRect ScreenRoom(const QWidget* owner);

}  // namespace keepstow
