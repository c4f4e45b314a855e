#include "notify/notify_run_end.h"

#include <cstdio>

#include "notify/desktop_notification.h"
#include "notify/notify_command.h"

namespace keepstow {

void NotifyRunEnd(const RunEndNotice& notice, const std::optional<std::string>& notifyCommand) {
  if (!SomethingWrong(notice)) return;
  ShowDesktopNotification(notice);
  if (!notifyCommand) return;
  if (const std::optional<std::string> warning = RunNotifyCommand(*notifyCommand, notice)) {
    std::fputs((*warning + "\n").c_str(), stderr);
  }
}

}  // namespace keepstow
