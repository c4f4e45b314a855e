#pragma once

#include <string>
#include <vector>

#include "folder/listed_site.h"

class QWidget;

namespace keepstow {

// The folder's history as a table that can be copied: every run of the selected site, newest
// first (date, time, outcome, size, tries, message, SHA-256); with no site selected, the last run
// of each listed site. A history that cannot be read raises its error.
void ShowHistoryBox(QWidget* owner, const std::string& folder, const std::vector<ListedSite>& sites,
                    const ListedSite* selected);

}  // namespace keepstow
