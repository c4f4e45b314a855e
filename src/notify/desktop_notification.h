#pragma once

#include <chrono>

#include "notify/run_end_notice.h"

namespace keepstow {

// Shows the notice as a desktop notification through the session bus's notification service
// (critical when a site failed, normal otherwise). Where there is no session bus or no
// service, nothing happens: no message, no service started on demand, and each call waits at
// most callTimeLimit for an answer. Never throws.
void ShowDesktopNotification(const RunEndNotice& notice,
                             std::chrono::milliseconds callTimeLimit = std::chrono::seconds(3));

}  // namespace keepstow
