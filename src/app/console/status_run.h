#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/console/run_options.h"
#include "status/folder_status.h"

namespace keepstow {

// keepstow-run --status: one line per listed site and a summary, or the same as JSON, on
// standard output. Returns the exit status: 1 when a site has no good archive within the age
// allowed or the folder lists no site, else 0. folder: the run's folder, ending with a
// separator.
int StatusRun(const RunOptions& options, const std::string& folder);

// The pieces, UTF-8 with their line ends.
// quiet: only the sites that need attention, and the summary only when there are any.
// copyPlace: where the runs copy the archives (UTF-8, as shown), whose copies are told too.
std::string StatusLines(const FolderStatus& status, int maxAgeDays, bool quiet = false,
                        const std::optional<std::string>& copyPlace = std::nullopt);
std::string StatusJson(const FolderStatus& status, std::chrono::sys_days today, int maxAgeDays,
                       const std::optional<std::string>& copyPlace = std::nullopt);

}  // namespace keepstow
