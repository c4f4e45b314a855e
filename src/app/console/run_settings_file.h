#pragma once

#include <string>
#include <vector>

#include "app/console/run_options.h"

namespace keepstow {

// The folder's settings file as keepstow-run's options ("keep = 7" as "--keep=7"), to be read
// before the command line's so that those win: for a run all of them; for --status the age
// allowed and the copy place; for --verify, --help and --version none. Throws UsageError naming
// the file and its line for a line the file cannot hold or a value the option refuses.
std::vector<std::string> SettingsArguments(const std::string& programFolder,
                                           const RunOptions& commandLine);

}  // namespace keepstow
