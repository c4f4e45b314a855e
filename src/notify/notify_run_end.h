#pragma once

#include <optional>
#include <string>

#include "notify/run_end_notice.h"

namespace keepstow {

// When the run had a failure, a warning or a stale site: the desktop notification, then the
// user's command (if given), whose trouble is printed on standard error as a warning. Neither
// changes how the run ends.
void NotifyRunEnd(const RunEndNotice& notice, const std::optional<std::string>& notifyCommand);

}  // namespace keepstow
