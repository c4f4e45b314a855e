/*
 * Runs a shell command under a deadline, feeding its input and taking the first line of its output
 * from one thread. RunUserCommand makes the pipes it needs, starts the shell and closes the
 * shell's ends. It then loops: Conversation moves bytes until both pipes are closed, and after
 * that waitpid collects the exit status. The deadline covers both phases; past it, the whole
 * process group is killed.
 */
#include "base/user_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/child_program.h"
#include "base/spawn_program.h"
#include "base/unique_fd.h"

namespace keepstow {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
  // Rounded up, so that a remaining 0.4 ms waits 1 ms instead of making poll spin with 0; held at
  // 0 or above, because poll takes a negative timeout as no limit.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// The command's two pipes, as it runs: its input written as it drains, its output read as it
// comes, each closed once done.
class Conversation {
 public:
  Conversation(UniqueFd input, std::string_view text, UniqueFd output, std::size_t firstLineUpTo)
      : input_(std::move(input)), text_(text), output_(std::move(output)), most_(firstLineUpTo) {
    // Write loops until the pipe is full, and a blocking write there would keep us from reading
    // output or seeing the deadline. The output end can stay blocking: Read makes a single read
    // after poll reports it.
    if (input_.Valid()) ::fcntl(input_.Get(), F_SETFL, O_NONBLOCK);
  }

  bool Done() const { return !input_.Valid() && !output_.Valid(); }

  // Waits at most until the deadline for either pipe, and moves on what it can.
  void Step(Clock::time_point deadline, int mostMilliseconds) {
    // poll skips a negative descriptor and leaves its revents 0, so a closed pipe needs no case of
    // its own.
    pollfd pipes[2] = {{input_.Get(), POLLOUT, 0}, {output_.Get(), POLLIN, 0}};
    const int ready = ::poll(pipes, 2, std::min(MillisecondsUntil(deadline), mostMilliseconds));
    if (ready <= 0) return;
    // Any event counts, not just the one asked for: a hang-up or error must reach Write or Read,
    // which then close the pipe.
    if (pipes[0].revents != 0) Write();
    if (pipes[1].revents != 0) Read();
  }

  std::optional<std::string> FirstLine() const {
    if (tooLong_) return std::nullopt;
    std::string line = line_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  void Write() {
    while (!text_.empty()) {
      const ssize_t put = ::write(input_.Get(), text_.data(), text_.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) return;
      // Gone (it closed its input, or ended): what it did not take is dropped.
      if (put <= 0) break;
      text_.remove_prefix(static_cast<std::size_t>(put));
    }
    input_.Reset();
  }

  void Read() {
    char block[4096];
    const ssize_t got = ::read(output_.Get(), block, sizeof block);
    if (got < 0 && errno == EINTR) return;
    if (got <= 0) {
      output_.Reset();
      return;
    }
    if (lineEnded_) return;
    const std::string_view piece(block, static_cast<std::size_t>(got));
    const std::size_t end = piece.find('\n');
    line_.append(piece.substr(0, end));
    lineEnded_ = end != std::string_view::npos;
    // With most_ at 5, "hello" is kept while "hello!" is too long. Checked after each block, so
    // line_ never grows past most_ plus one block.
    if (line_.size() > most_) {
      tooLong_ = true;
      line_.clear();
      lineEnded_ = true;
    }
  }

  UniqueFd input_;
  std::string_view text_;
  UniqueFd output_;
  std::size_t most_;
  std::string line_;
  bool lineEnded_ = false;
  bool tooLong_ = false;
};

// Blocks SIGPIPE while it lives, so that a write to a pipe whose reader has gone fails instead
// of ending the program; takes back a SIGPIPE raised meanwhile unless one was pending before.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &before_);
  }
  ~PipeSignalHeld() {
    sigset_t pending;
    sigpending(&pending);
    // Decided by the old mask: where SIGPIPE was already blocked, a pending one is left for the
    // caller. This must come before the mask is restored, which would deliver the pending signal.
    if (sigismember(&pending, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
      const timespec now{};
      sigtimedwait(&pipeSignal_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipeSignal_;
  sigset_t before_;
};

UserCommandEnd NotStarted(int error) {
  UserCommandEnd end;
  end.number = error;
  return end;
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables) {
  std::vector<std::string> environment;
  for (std::string& entry : OwnEnvironment()) {
    bool replaced = false;
    for (const std::string& variable : variables) {
      // The "=" is part of the compared prefix, so PATH= does not replace PATHEXT=. Each variable
      // must therefore hold a "=".
      replaced = replaced || entry.starts_with(variable.substr(0, variable.find('=') + 1));
    }
    if (!replaced) environment.push_back(std::move(entry));
  }
  environment.insert(environment.end(), variables.begin(), variables.end());
  return environment;
}

UserCommandEnd RunUserCommand(const std::string& command, std::vector<std::string> environment,
                              const UserCommandIo& io, std::chrono::milliseconds timeLimit) {
  const Clock::time_point deadline = Clock::now() + timeLimit;
  int ends[2];
  UniqueFd inputRead, inputWrite, outputRead, outputWrite;
  if (io.input) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return NotStarted(errno);
    inputRead.Reset(ends[0]);
    inputWrite.Reset(ends[1]);
  }
  if (io.firstLineUpTo > 0) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return NotStarted(errno);
    outputRead.Reset(ends[0]);
    outputWrite.Reset(ends[1]);
  }
  int error = 0;
  const pid_t pid =
      SpawnProgram({"/bin/sh", "-c", command}, std::move(environment),
                   {inputRead.Valid() ? inputRead.Get() : -1,
                    outputWrite.Valid() ? outputWrite.Get() : STDERR_FILENO, STDERR_FILENO},
                   error);
  // Our copies of the shell's ends must go: with outputWrite open we would never read the end of
  // the output, and with inputRead open a write would not fail once the command has gone.
  inputRead.Reset();
  outputWrite.Reset();
  if (pid == 0) return NotStarted(error);

  const PipeSignalHeld pipeSignal;
  Conversation conversation(std::move(inputWrite), io.input ? *io.input : std::string_view(),
                            std::move(outputRead), io.firstLineUpTo);
  UserCommandEnd end;
  for (;;) {
    int status = 0;
    // Reaped only after both pipes are closed, so until then pid still names the shell and its
    // group for the kill below. A background process that holds the output open keeps the run
    // going until the deadline.
    const pid_t ended = conversation.Done() ? ::waitpid(pid, &status, WNOHANG) : 0;
    if (ended == pid) {
      end.way = WIFSIGNALED(status) ? UserCommandEnd::Way::Signalled : UserCommandEnd::Way::Exited;
      end.number = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
      break;
    }
    if (Clock::now() >= deadline) {
      // The shell leads a session of its own: whatever it started goes with it.
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      end.way = UserCommandEnd::Way::TimedOut;
      return end;
    }
    if (conversation.Done()) {
      ::usleep(10000);
    } else {
      conversation.Step(deadline, 100);
    }
  }
  if (io.firstLineUpTo > 0) end.firstLine = conversation.FirstLine();
  return end;
}

}  // namespace keepstow
