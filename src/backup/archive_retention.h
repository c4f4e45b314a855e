#pragma once

#include <string>
#include <vector>

#include "backup/backup_run.h"
#include "backup/run_display.h"

namespace keepstow {

// The dated archives of one site in the folder, oldest first: only files named exactly as a
// run names that site's archives ("backup_<site>_YYYY.MM.DD.tar.gz", with "_<login>" before
// the date for a site named with its login), never anything else.
std::vector<std::string> SiteArchives(const std::string& programFolder, const std::string& URL,
                                      const std::string& login = {});

// Deletes the site's archives beyond the `keep` newest, each with its "<archive>.sha256" if
// there is one, and logs each deletion.
void RemoveOldArchives(RunDisplay& display, const RunContext& context, const std::string& URL,
                       int keep, const std::string& login = {});

}  // namespace keepstow
