/*
 * Hands the end of a run to the user's command and turns how that command ended into one warning
 * line, or nothing when it exited with 0. The command gets the counts in its environment and the
 * summary and body on its standard input.
 */
#include "notify/notify_command.h"

#include "base/system_error_text.h"
#include "base/user_command.h"
#include "base/win1251.h"

namespace keepstow {
namespace {

std::string Warning(const std::string& what) {
  return "keepstow-run: внимание: команда --notify-command " + what;
}

}  // namespace

std::optional<std::string> RunNotifyCommand(const std::string& command, const RunEndNotice& notice,
                                            std::chrono::milliseconds timeLimit) {
  const NoticeText text = NoticeTextOf(notice);
  // What the command prints goes to our standard error, so that the log on standard output
  // stays the run's own.
  const UserCommandEnd end = RunUserCommand(
      command,
      EnvironmentWith({"KEEPSTOW_FAILED=" + std::to_string(notice.failed.size()),
                       "KEEPSTOW_SAVED=" + std::to_string(notice.saved),
                       "KEEPSTOW_STALE=" + std::to_string(notice.staleSites.size())}),
      UserCommandIo{.input = text.summary + "\n" + text.body, .firstLineUpTo = 0}, timeLimit);
  switch (end.way) {
    // The meaning of end.number follows end.way: a system error, a signal or an exit code.
    case UserCommandEnd::Way::NotStarted:
      return Warning("не запущена: " + Utf8FromWin1251(SystemErrorText(end.number)));
    case UserCommandEnd::Way::TimedOut:
      // Rounded up, so 1500 ms reads as 2 s and a limit under a second does not read as 0.
      return Warning("не завершилась за " +
                     std::to_string(std::chrono::ceil<std::chrono::seconds>(timeLimit).count()) +
                     " с и остановлена");
    case UserCommandEnd::Way::Signalled:
      return Warning("прервана сигналом " + std::to_string(end.number));
    case UserCommandEnd::Way::Exited: break;
  }
  // A shell exits with 127 when it finds no such command, so this is tested before the general
  // non-zero case.
  if (end.number == 127) return Warning("не найдена (код выхода 127)");
  if (end.number != 0) return Warning("завершилась с кодом " + std::to_string(end.number));
  return std::nullopt;
}

}  // namespace keepstow
