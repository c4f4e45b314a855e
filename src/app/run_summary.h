#pragma once

#include <cstdint>
#include <string>

#include "backup/unattended_run.h"

namespace keepstow {

// The last line of a console run (UTF-8, no line end): "Итого: " with the sites saved,
// already there and failed (and, when there are any, those much smaller than the site's previous
// archive), the bytes received and the time taken.
std::string RunSummaryLine(const RunTally& tally, std::uint64_t bytesReceived, double seconds);

}  // namespace keepstow
