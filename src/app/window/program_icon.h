#pragma once

#include <QIcon>

namespace keepstow {

// The program's icon with a picture drawn for each size desktops ask for, 16x16 to 256x256,
// so none of them has to scale a picture of another size.
QIcon ProgramIcon();

}  // namespace keepstow
