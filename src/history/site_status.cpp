/*
 * Sums up one site's records by walking them from newest to oldest, gathering the newest good
 * archive, the latest failure and the current streak of failures, then judges the archive's age
 * against today.
 */
#include "history/site_status.h"

#include <algorithm>

namespace keepstow::history {

SiteStatus SiteStatusFrom(const std::vector<SiteRecord>& records, std::chrono::sys_days today,
                          int maxAgeDays) {
  SiteStatus status;
  bool failingRunEnded = false;
  bool sawFailure = false;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    if (record->outcome == Outcome::kFailed) {
      // Only failures newer than every success count: saved, failed, failed, oldest first, gives
      // 2.
      if (!failingRunEnded) ++status.failedInRow;
      if (!sawFailure) status.lastFailure = record->message;
      sawFailure = true;
      continue;
    }
    failingRunEnded = true;
    // An archive that was already there is as good as one saved: it was checked when saved.
    if (!status.newestGood) {
      status.newestGood = GoodArchive{record->day, record->archiveName, record->size};
    }
    // With both a success and a failure seen, older records can change nothing.
    if (sawFailure) break;
  }
  if (status.newestGood) {
    status.ageDays = static_cast<int>((today - status.newestGood->day).count());
    // A negative limit counts as 0, and an age equal to the limit is not yet stale.
    status.stale = status.ageDays > std::max(maxAgeDays, 0);
  }
  return status;
}

}  // namespace keepstow::history
