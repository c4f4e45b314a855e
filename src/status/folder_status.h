#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "status/site_status_report.h"

namespace keepstow {

struct FolderStatus {
  std::vector<SiteReport> sites;  // in the list's order; none without a sites.ini
  // Why the history could not be read (UTF-8), when it could not: the report then goes by the
  // folder alone, every archive in it counting as good and no failure known.
  std::optional<std::string> historyProblem;
};

// Each listed site's backups in folder (a native path ending with a separator), for
// keepstow-run --status and the window. Only reads: takes no lock of the folder, so it works
// while a run is saving into it. A list or folder that cannot be read raises its error.
FolderStatus ReadFolderStatus(const std::string& folder, std::chrono::sys_days today,
                              int maxAgeDays = kDefaultMaxAgeDays);

// The report of the list's line with this address and login (Windows-1251, as the list holds
// them); nullptr when the list had no such line when the status was read.
const SiteReport* FindSiteReport(const FolderStatus& status, const std::string& address,
                                 const std::string& login);

// The folder's regular files named as archives are ("backup_....tar.gz"), with their sizes.
FolderFiles ArchiveFilesIn(const std::string& folder);

// The user's calendar day now.
std::chrono::sys_days LocalDayToday();

}  // namespace keepstow
