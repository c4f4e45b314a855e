#include "notify/notify_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/shell_spawn.h"
#include "base/system_error_text.h"
#include "base/unique_fd.h"
#include "base/win1251.h"

extern char** environ;

namespace keepstow {
namespace {

using Clock = std::chrono::steady_clock;

std::string Warning(const std::string& what) {
  return "keepstow-run: внимание: команда --notify-command " + what;
}

std::vector<std::string> CommandEnvironment(const RunEndNotice& notice) {
  const std::vector<std::string> counts = {
      "KEEPSTOW_FAILED=" + std::to_string(notice.failed.size()),
      "KEEPSTOW_SAVED=" + std::to_string(notice.saved),
      "KEEPSTOW_STALE=" + std::to_string(notice.staleSites.size())};
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const std::string& count : counts) {
      replaced = replaced || text.starts_with(count.substr(0, count.find('=') + 1));
    }
    if (!replaced) variables.emplace_back(text);
  }
  variables.insert(variables.end(), counts.begin(), counts.end());
  return variables;
}

// What the command prints goes to our standard error, so that the log on standard output
// stays the run's own. Returns 0 and sets error when it cannot start.
pid_t StartShell(const std::string& command, std::vector<std::string> environment, int input,
                 int& error) {
  return SpawnShell(command, std::move(environment), input, STDERR_FILENO, error);
}

// Hands the text to the command while it runs. A command that does not read its input (a
// ping) is fine: once it ends, or closes its input, the rest is dropped.
void FeedInput(UniqueFd& input, std::string_view& text) {
  while (!text.empty()) {
    const ssize_t put = ::write(input.Get(), text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) return;
    if (put <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  input.Reset();
}

// The wait status once the command has ended, or none when the time ran out first.
std::optional<int> AwaitExit(pid_t pid, UniqueFd& input, std::string_view text,
                             Clock::time_point deadline) {
  for (;;) {
    if (input.Valid()) FeedInput(input, text);
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    if (input.Valid()) {
      pollfd writable{input.Get(), POLLOUT, 0};
      ::poll(&writable, 1, 10);
    } else {
      ::usleep(10000);
    }
  }
}

}  // namespace

std::optional<std::string> RunNotifyCommand(const std::string& command, const RunEndNotice& notice,
                                            std::chrono::milliseconds timeLimit) {
  const Clock::time_point deadline = Clock::now() + timeLimit;
  const NoticeText text = NoticeTextOf(notice);
  const std::string input = text.summary + "\n" + text.body;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return Warning("не запущена: " + Utf8FromWin1251(SystemErrorText(errno)));
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  int error = 0;
  const pid_t pid = StartShell(command, CommandEnvironment(notice), readEnd.Get(), error);
  readEnd.Reset();
  if (pid == 0) return Warning("не запущена: " + Utf8FromWin1251(SystemErrorText(error)));
  // Never blocked by a command that does not read: the pipe is written as it drains.
  ::fcntl(writeEnd.Get(), F_SETFL, O_NONBLOCK);
  // A command that closes its input early must not end the run with SIGPIPE.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const std::optional<int> status = AwaitExit(pid, writeEnd, input, deadline);
  writeEnd.Reset();
  // A SIGPIPE raised while it was blocked is taken here, unless one was pending before.
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE) && !sigismember(&before, SIGPIPE)) {
    const timespec now{};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);

  if (!status) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return Warning("не завершилась за " +
                   std::to_string(std::chrono::ceil<std::chrono::seconds>(timeLimit).count()) +
                   " с и остановлена");
  }
  if (WIFSIGNALED(*status))
    return Warning("прервана сигналом " + std::to_string(WTERMSIG(*status)));
  const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  if (code == 127) return Warning("не найдена (код выхода 127)");
  if (code != 0) return Warning("завершилась с кодом " + std::to_string(code));
  return std::nullopt;
}

}  // namespace keepstow
