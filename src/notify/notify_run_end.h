#pragma once

#include <optional>
#include <string>

#include "notify/run_end_notice.h"

namespace keepstow {

// When something is wrong (SomethingWrong): the desktop notification, then the user's command
// (if given). Returns the warning about the command's trouble (UTF-8, no line end) for the
// caller to print; neither changes how the run ends.
std::optional<std::string> NotifyRunEnd(const RunEndNotice& notice,
                                        const std::optional<std::string>& notifyCommand);

}  // namespace keepstow
