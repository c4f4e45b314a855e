#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "run/run_events.h"
#include "run/run_tally.h"
#include "status/folder_status.h"

namespace keepstow {

// --metrics-file: how the last run went and where each site's backups stand, in the text format
// that node_exporter's textfile collector reads.

enum class SiteOutcome { Saved, AlreadyThere, Failed, NotReached };

struct SiteMetrics {
  std::string name;  // as the user sees the site named (UTF-8)
  SiteOutcome outcome = SiteOutcome::NotReached;
  int tries = 0;  // the tries this run made at the site: 0 for one found in place or not reached
  // The newest good copy (the status's rule): when it was written and its size.
  std::optional<std::chrono::sys_seconds> lastGoodWritten;
  std::uint64_t lastGoodSize = 0;
};

struct RunMetrics {
  std::chrono::sys_seconds start{};
  double seconds = 0;
  bool succeeded = false;  // every site saved or already there, and the run went to its end
  RunTally tally;          // all zero when the run failed before its list
  std::vector<SiteMetrics> sites;
};

// The file's text: HELP and TYPE lines, then the samples.
std::string MetricsText(const RunMetrics& metrics);

// Each site's outcome in this run, told by the run's events from any thread.
class SiteOutcomes : public RunEvents {
 public:
  void SiteSkipped(const RunSite& run, const SiteArchive&) override;
  void SiteSaved(const RunSite& run, const SiteArchive&) override;
  void SiteFailed(const RunSite& run, const std::string&, const std::exception_ptr&) override;

  // The listed sites (the status's, when it could be read), each with its outcome and good copy.
  std::vector<SiteMetrics> Sites(const std::optional<FolderStatus>& status,
                                 const std::string& folder) const;

 private:
  void Set(const RunSite& run, SiteOutcome outcome);

  mutable std::mutex mutex_;
  std::map<int, SiteMetrics> byLine_;  // by the site's line of the list
};

}  // namespace keepstow
