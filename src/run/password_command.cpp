#include "run/password_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "base/shell_spawn.h"
#include "base/system_error_text.h"
#include "base/unique_fd.h"
#include "base/win1251.h"

extern char** environ;

namespace keepstow {
namespace {

using Clock = std::chrono::steady_clock;

// Enough for any password; a longer first line is refused rather than cut.
constexpr std::size_t kMostPasswordBytes = 4096;

KeepstowError CommandError(const std::string& utf8) {
  return KeepstowError(
      Win1251FromUtf8("Команда --password-command " + utf8 + ", пароль сайта не получен"));
}

// The caller's environment with the site's two variables put in (replacing any already there).
std::vector<std::string> CommandEnvironment(const Win1251Text& URL, const Win1251Text& Login) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("KEEPSTOW_SITE=") || text.starts_with("KEEPSTOW_LOGIN=")) continue;
    variables.emplace_back(text);
  }
  variables.push_back("KEEPSTOW_SITE=" + Utf8FromWin1251(URL));
  variables.push_back("KEEPSTOW_LOGIN=" + Utf8FromWin1251(Login));
  return variables;
}

// Starts the shell, its output into the pipe the password is read from.
pid_t StartShell(const std::string& command, std::vector<std::string> environment, int output) {
  int error = 0;
  const pid_t pid = SpawnShell(command, std::move(environment), -1, output, error);
  if (pid == 0) {
    throw KeepstowError(Win1251FromUtf8("Не удалось запустить команду --password-command: ") +
                        SystemErrorText(error));
  }
  return pid;
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Reads the whole output, so that the command never blocks on a full pipe, and keeps its first
// line. False when the time ran out first.
bool ReadFirstLine(int fd, Clock::time_point deadline, std::string& line, bool& tooLong) {
  bool lineEnded = false;
  char block[4096];
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    if (lineEnded) continue;
    const std::string_view piece(block, static_cast<std::size_t>(got));
    const std::size_t end = piece.find('\n');
    line.append(piece.substr(0, end));
    lineEnded = end != std::string_view::npos;
    if (line.size() > kMostPasswordBytes) {
      tooLong = true;
      line.clear();
      lineEnded = true;
    }
  }
}

// The wait status once the command has ended, or none when the time ran out first.
std::optional<int> AwaitExit(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) {
      throw CommandError("завершилась, но её код выхода не получен");
    }
    if (Clock::now() >= deadline) return std::nullopt;
    ::usleep(10000);
  }
}

}  // namespace

Win1251Text PasswordFromCommand(const std::string& command, const SiteRecord& site,
                                std::chrono::milliseconds timeLimit) {
  const Clock::time_point deadline = Clock::now() + timeLimit;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw FileError::OtherSystemError(errno);
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  const pid_t pid = StartShell(command, CommandEnvironment(site.address, site.login), writeEnd.Get());
  writeEnd.Reset();

  std::string line;
  bool tooLong = false;
  std::optional<int> status;
  if (ReadFirstLine(readEnd.Get(), deadline, line, tooLong)) status = AwaitExit(pid, deadline);
  if (!status) {
    // The shell leads a session of its own: whatever it started goes with it.
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw CommandError("не завершилась за " +
                       std::to_string(std::chrono::ceil<std::chrono::seconds>(timeLimit).count()) +
                       " с и остановлена");
  }
  if (WIFSIGNALED(*status)) {
    throw CommandError("прервана сигналом " + std::to_string(WTERMSIG(*status)));
  }
  const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  if (code != 0) throw CommandError("завершилась с кодом " + std::to_string(code));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (tooLong) throw CommandError("вывела слишком длинную строку (код 0)");
  if (line.empty()) throw CommandError("ничего не вывела (код 0)");
  try {
    return Win1251FromUtf8(line);
  } catch (const UnmappableCharacter&) {
    throw CommandError("вывела символы вне кодировки Windows-1251 (код 0)");
  }
}

}  // namespace keepstow
