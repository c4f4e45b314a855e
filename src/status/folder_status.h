#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/win1251_text.h"
#include "status/site_status_report.h"

namespace keepstow {

struct FolderStatus {
  std::vector<SiteReport> sites;  // the listed sites with an address, in the list's order
  // Why the status cannot vouch for what it reports (UTF-8), when it cannot: the history could
  // not be read, or a run could not record its sites. The reports then rest on the folder and
  // what history there is; a failure may be missing from them.
  std::optional<std::string> cannotVouch;
  int skippedEntries = 0;  // entries of the history that could not be read and were passed over
};

// Each listed site's backups in folder (a native path ending with a separator), for
// keepstow-run --status, the window and the run-end notice: one rule for all three. Only reads:
// takes no lock of the folder, so it works while a run is saving into it. A list or folder that
// cannot be read raises its error.
// copyPlace: where the runs copy the archives (UTF-8, as messages show it); a site without a
// copy there within maxAgeDays is stale too.
FolderStatus ReadFolderStatus(const std::string& folder, std::chrono::sys_days today,
                              int maxAgeDays = kDefaultMaxAgeDays,
                              const std::optional<std::string>& copyPlace = std::nullopt);

// The same for sites already read from the folder's list: the window marks the entries it
// shows, also those read before a line that could not be.
FolderStatus ReadFolderStatus(const std::string& folder, const std::vector<ListedSite>& listed,
                              std::chrono::sys_days today, int maxAgeDays = kDefaultMaxAgeDays,
                              const std::optional<std::string>& copyPlace = std::nullopt);

// The report of the list's line with this address and login; nullptr when the list had no such
// line when the status was read.
const SiteReport* FindSiteReport(const FolderStatus& status, const Win1251Text& address,
                                 const Win1251Text& login);

// The stale sites, named as the user sees them (UTF-8), in the list's order.
std::vector<std::string> StaleSiteNames(const FolderStatus& status);

}  // namespace keepstow
