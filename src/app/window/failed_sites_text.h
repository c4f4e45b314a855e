#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "app/window/window_run.h"

namespace keepstow {

// The top line of the box for several failed sites: "Сайтов с ошибкой: 25".
QString FailedSitesSummary(const std::vector<FailedSite>& failures);

// Each failed site with its message, ended as the one-failure box ends its message.
QStringList FailedSiteLines(const std::vector<FailedSite>& failures);

// The error box's text at the end of a run with failed sites: one site's message exactly as it
// is; for several, the summary and each site's line, a blank line between. What the box's copy
// button copies.
QString FailedSitesText(const std::vector<FailedSite>& failures);

}  // namespace keepstow
