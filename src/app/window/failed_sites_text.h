#pragma once

#include <QString>
#include <vector>

#include "app/window/window_run.h"

namespace keepstow {

// The error box at the end of a run with failed sites: one site's message exactly as it is;
// for several, how many and each site with its message.
QString FailedSitesText(const std::vector<FailedSite>& failures);

}  // namespace keepstow
