#pragma once

#include <vector>

#include "app/window/window_run.h"

class QWidget;

namespace keepstow {

// The box at the end of a run with failed sites. One failure: the error box with its message.
// Several: how many on top, every site with its message in a list that scrolls below, "ОК" and
// "Копировать", which puts the whole text on the clipboard; never taller than the free height of
// the screen, so that its button can always be reached.
void ShowFailedSitesBox(QWidget* owner, const std::vector<FailedSite>& failures);

}  // namespace keepstow
