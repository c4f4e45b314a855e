#pragma once

#include <chrono>
#include <vector>

#include "folder/listed_site.h"
#include "history/site_run.h"
#include "status/folder_archives.h"

namespace keepstow {

// Whether a file named as one of a site's archives is a good copy of that site for its day.
// The one rule behind "already there" in a run, --status, the window's marks and details, the
// run-end notice and retention's idea of a site's own archives.
enum class CopyJudgement {
  Good,             // the site's own, whole, written on or after its day, and checked
  Unchecked,        // neither the history nor a ".sha256" beside it vouches for it
  WrittenEarlier,   // written before the day its name carries: not that day's backup
  Empty,            // an empty file is no backup
  AnotherAccounts,  // the history says another login (or another address) saved it
  AfterToday,       // named for a day still to come: the clock was wrong when it was named
};

// Judges the file that stands under one of the site's archive names for `day`. runsNamingIt:
// the history's entries naming that file, of any site, newest first (none without a history).
// An archive the history knows nothing of was saved before there was one: it counts as the
// site's own, and its ".sha256" vouches for it.
CopyJudgement JudgeCopy(const ListedSite& site, std::chrono::sys_days day, const FolderFile& file,
                        const std::vector<history::SiteRun>& runsNamingIt,
                        std::chrono::sys_days today);

// Whether the history says another account saved the archive that these entries name (its
// newest save; without one, the first to find it). None saying so: the site's own.
bool SavedByAnotherAccount(const ListedSite& site,
                           const std::vector<history::SiteRun>& runsNamingIt);

// Whether an entry of the history is of this site's account: the same login, and an address
// that names the same archives (as "x", "http://x" and "x:2082" do).
bool SameAccount(const history::SiteRun& run, const ListedSite& site);

// Whether a site with its newest good copy of that day (or none) needs a new one: none within
// maxAgeDays of today.
bool IsStale(const std::optional<std::chrono::sys_days>& newestGood, std::chrono::sys_days today,
             int maxAgeDays);

}  // namespace keepstow
