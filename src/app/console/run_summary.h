#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_tally.h"

namespace keepstow {

// The end of a console run (UTF-8, lines ended by "\n"): "Итого: " with the sites saved,
// already there and failed (and, when there are any, those much smaller than the site's previous
// archive), the amount received (see SizeText) and the time taken; then failedSites, one line each
// (see FailedSiteLine), and how many sites a failure kept from starting, if any.
std::string RunSummary(const RunTally& tally, const std::vector<std::string>& failedSites,
                       std::uint64_t bytesReceived, double seconds);

}  // namespace keepstow
