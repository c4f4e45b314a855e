/*
 * Ends silently for a run with nothing to report; otherwise it shows the desktop notification
 * first, and only the command's trouble goes back to the caller.
 */
#include "notify/notify_run_end.h"

#include "notify/desktop_notification.h"
#include "notify/notify_command.h"

namespace keepstow {

std::optional<std::string> NotifyRunEnd(const RunEndNotice& notice,
                                        const std::optional<std::string>& notifyCommand) {
  if (!SomethingWrong(notice)) return std::nullopt;
  ShowDesktopNotification(notice);
  if (!notifyCommand) return std::nullopt;
  return RunNotifyCommand(*notifyCommand, notice);
}

}  // namespace keepstow
