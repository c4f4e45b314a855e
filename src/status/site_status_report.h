#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "folder/listed_site.h"
#include "history/history_reader.h"
#include "status/folder_archives.h"

namespace keepstow {

// How many days old the newest good archive may be before a site needs the user's attention.
inline constexpr int kDefaultMaxAgeDays = 2;

// One of a site's archives as the status names it.
struct ArchiveCopy {
  std::chrono::sys_days day{};  // the day its name carries
  std::string fileName;         // as the file system names it
  std::uint64_t size = 0;
  std::string sha256Hex;  // as the history or its ".sha256" has it; empty when neither says
};

// One listed site's backups as they stand.
struct SiteReport {
  ListedSite site;
  // The newest good copy (see JudgeCopy), and a newer archive of the site's that nothing
  // vouches for, if there is one ("не проверена").
  std::optional<ArchiveCopy> newestGood;
  std::optional<ArchiveCopy> newestUnchecked;
  int ageDays = 0;          // today minus the newest good copy's day; 0 without one
  int failedInRow = 0;      // the newest runs that failed this site, since its last success
  std::string lastFailure;  // the newest of those failures' message (UTF-8); empty without one
  bool stale = true;        // no good copy within the age allowed, here or in the copy place
  // With a copy place: the archive of the newest copy checked there, and how old it is.
  std::optional<ArchiveCopy> newestRemote;
  int remoteAgeDays = 0;
  bool remoteStale = false;  // a copy place, and no copy there within the age allowed

  bool FailedLastTime() const { return failedInRow > 0; }
  // What the window marks beside the site.
  bool NeedsAttention() const { return stale || FailedLastTime(); }
};

// The report of one site: its newest good copy among the folder's files and the failures since
// its last good run, reading the history only that far. history: none when there is no history
// to read (the copies are then vouched for by their ".sha256" alone).
// copyPlace: where copies are made (UTF-8, as messages show it), if anywhere.
SiteReport ReportSite(const ListedSite& site, const std::string& folder,
                      const FolderArchives& archives, history::HistoryReader* history,
                      std::chrono::sys_days today, int maxAgeDays,
                      const std::optional<std::string>& copyPlace = std::nullopt);

}  // namespace keepstow
