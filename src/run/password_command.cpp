/*
 * Gets one site's password from the user's command, turning a failed outcome into a KeepstowError.
 * The end that RunUserCommand reports is judged by its way first, then by the exit code, then by
 * the first line; only a line that passes all three is converted to Windows-1251 and returned.
 */
#include "run/password_command.h"

#include "base/errors.h"
#include "base/system_error_text.h"
#include "base/user_command.h"
#include "base/win1251.h"

namespace keepstow {
namespace {

// Enough for any password; a longer first line is refused rather than cut.
constexpr std::size_t kMostPasswordBytes = 4096;

KeepstowError CommandError(const std::string& utf8) {
  return KeepstowError(
      Win1251FromUtf8("Команда --password-command " + utf8 + ", пароль сайта не получен"));
}

}  // namespace

Win1251Text PasswordFromCommand(const std::string& command, const SiteRecord& site,
                                std::chrono::milliseconds timeLimit) {
  const UserCommandEnd end = RunUserCommand(
      command,
      EnvironmentWith({"KEEPSTOW_SITE=" + Utf8FromWin1251(site.address),
                       "KEEPSTOW_LOGIN=" + Utf8FromWin1251(site.login)}),
      UserCommandIo{.input = std::nullopt, .firstLineUpTo = kMostPasswordBytes}, timeLimit);
  switch (end.way) {
    case UserCommandEnd::Way::NotStarted:
      throw KeepstowError(Win1251FromUtf8("Не удалось запустить команду --password-command: ") +
                          SystemErrorText(end.number));
    case UserCommandEnd::Way::TimedOut:
      // Rounded up to whole seconds: 1500 ms reads as 2, and a positive limit under a second never
      // as 0.
      throw CommandError(
          "не завершилась за " +
          std::to_string(std::chrono::ceil<std::chrono::seconds>(timeLimit).count()) +
          " с и остановлена");
    case UserCommandEnd::Way::Signalled:
      throw CommandError("прервана сигналом " + std::to_string(end.number));
    case UserCommandEnd::Way::Exited: break;
  }
  // Checked before the output, so a line printed by a command that then failed is not taken for a
  // password.
  if (end.number != 0) throw CommandError("завершилась с кодом " + std::to_string(end.number));
  if (!end.firstLine) throw CommandError("вывела слишком длинную строку (код 0)");
  if (end.firstLine->empty()) throw CommandError("ничего не вывела (код 0)");
  try {
    return Win1251FromUtf8(*end.firstLine);
  } catch (const UnmappableCharacter&) {
    // Worded here afresh, so the message carries nothing of what the command printed.
    throw CommandError("вывела символы вне кодировки Windows-1251 (код 0)");
  }
}

}  // namespace keepstow
