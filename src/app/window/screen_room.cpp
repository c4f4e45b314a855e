#include "app/window/screen_room.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace keepstow {

namespace {

// The title bar and borders the window manager adds around a box.
constexpr int kFrameAllowance = 40;

}  // namespace

QRect ScreenRoom(const QWidget* owner) {
  const QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect free = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  return free.adjusted(0, 0, -kFrameAllowance, -kFrameAllowance);
}

}  // namespace keepstow
