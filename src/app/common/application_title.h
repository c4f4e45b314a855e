#pragma once

#include <QString>

namespace keepstow {

// The application title: the text of the taskbar button and the title of the error box.
// Kept here rather than in QGuiApplication::applicationDisplayName, which the platform would
// append to the title of every dialog.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace keepstow
