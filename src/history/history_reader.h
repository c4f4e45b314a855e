#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/site_status.h"

namespace keepstow::history {

class SqliteConnection;

// A listed site, by the same UTF-8 address and login the run records.
struct SiteKey {
  std::string address;
  std::string login;
};

// The reading side, for --status: opens the history read-only, takes no lock of the folder,
// and reads what committed runs wrote while a run may be writing more.
class HistoryReader {
 public:
  // A folder without a history yet reads as one where no site has ever been run. Throws
  // HistoryError when the file is there but cannot be read.
  explicit HistoryReader(std::string_view folder);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  // One status per site, in the order given.
  std::vector<SiteStatus> Status(const std::vector<SiteKey>& sites, std::chrono::sys_days today,
                                 int maxAgeDays);
  // Every entry of each site, oldest first, in the order given: for a status that also
  // weighs what the folder still holds.
  std::vector<std::vector<SiteRecord>> Records(const std::vector<SiteKey>& sites);

 private:
  std::vector<SiteRecord> RecordsOf(const SiteKey& site);

  std::string path_;
  std::unique_ptr<SqliteConnection> connection_;  // none while there is no history
};

}  // namespace keepstow::history
