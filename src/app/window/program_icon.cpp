#include "app/window/program_icon.h"

#include <QString>

namespace keepstow {

QIcon ProgramIcon() {
  QIcon icon;
  // Each picture is read now and listed under its own size, so a size is offered only when
  // its picture is there and is drawn at that size.
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/keepstow/keepstow-%1.png").arg(size));
  }
  return icon;
}

}  // namespace keepstow
