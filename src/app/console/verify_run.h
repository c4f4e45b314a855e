#pragma once

#include <string>

#include "app/console/run_options.h"
#include "integrity/archive_verify.h"

namespace keepstow {

// keepstow-run --verify: checks the given archives, or every archive of the folder, prints one
// line per archive and a summary, and returns the exit status (1 when any is bad, 2 when the
// folder is no folder). folder: the run's folder, empty when the one given is no folder.
int VerifyRun(const RunOptions& options, const std::string& folder);

// The line's text after "<name>: " (UTF-8).
std::string FindingsText(const ArchiveFindings& findings);

}  // namespace keepstow
