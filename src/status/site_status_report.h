#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "history/site_status.h"
#include "sitelist/site_record.h"

namespace keepstow {

// How many days old the newest good archive may be before a site needs the user's attention.
inline constexpr int kDefaultMaxAgeDays = 2;

// The folder's regular files that could be archives: name as the file system has it, and size.
using FolderFiles = std::map<std::string, std::uint64_t>;

// One listed site's backups as they stand.
struct SiteReport {
  std::string address;  // as the list holds them (Windows-1251), to match the list's entries
  std::string login;
  bool sharedAddress = false;  // the address is listed more than once: tell them by the login
  // The newest archive that is both good and still in the folder: its day, name, present size.
  std::optional<history::GoodArchive> newestGood;
  int ageDays = 0;          // today minus its day; 0 without one
  int failedInRow = 0;      // the newest runs that failed this site
  std::string lastFailure;  // the newest failure's message (UTF-8), however old
  bool stale = true;        // no good archive within the age allowed

  bool FailedLastTime() const { return failedInRow > 0; }
  // What the window marks beside the address.
  bool NeedsAttention() const { return stale || FailedLastTime(); }
};

// The listed sites as the history knows them: address and login in UTF-8.
std::vector<history::SiteKey> HistoryKeys(const std::vector<SiteRecord>& listed);

// One report per listed site, in the list's order. history: each listed site's entries, oldest
// first (none for a site never run). An archive is good when the history has it saved or already
// there and the folder still holds it, or when the folder holds it under the site's archive name
// and the history has never heard of it (saved before there was a history). Archives dated
// after today are not counted: the clock was wrong when they were named.
std::vector<SiteReport> SiteReports(const std::vector<SiteRecord>& listed,
                                    const std::vector<std::vector<history::SiteRecord>>& history,
                                    const FolderFiles& folder, std::chrono::sys_days today,
                                    int maxAgeDays);

}  // namespace keepstow
