#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/outcome.h"

namespace keepstow::history {

// One site's entry of one run, as read back from the history.
struct SiteRecord {
  std::int64_t runId = 0;
  std::chrono::sys_days day{};  // the local day the site's download started
  Outcome outcome = Outcome::kFailed;
  std::string archiveName;
  std::uint64_t size = 0;
  std::string message;  // why it failed; empty otherwise
};

struct GoodArchive {
  std::chrono::sys_days day{};
  std::string name;
  std::uint64_t size = 0;
};

struct SiteStatus {
  std::optional<GoodArchive> newestGood;
  int ageDays = 0;          // today minus the newest good archive's day; 0 without one
  int failedInRow = 0;      // the newest runs that failed, up to the last that did not
  std::string lastFailure;  // the newest failure's message, however old; empty if none
  // No good archive within maxAgeDays of today: the site needs the user's attention.
  bool stale = true;
};

// records: one site's entries, oldest first. A site never run yet has none and is stale.
SiteStatus SiteStatusFrom(const std::vector<SiteRecord>& records, std::chrono::sys_days today,
                          int maxAgeDays);

}  // namespace keepstow::history
