/*
 * Runs a child while collecting its two output streams. RunProgram makes a pipe for each, starts
 * the child, and polls both read ends until they close, the deadline passes or a stop is asked
 * for, then reaps the child. Each PipeReader closes its own descriptor at end of input, which is
 * what ends the loop.
 */
#include "base/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/spawn_program.h"
#include "base/unique_fd.h"

extern char** environ;

namespace keepstow {

namespace {

using Clock = std::chrono::steady_clock;

// Reads a pipe into text while it has something; keeps the head or the tail of what came.
struct PipeReader {
  UniqueFd fd;
  std::string text;
  std::size_t most = 0;
  bool keepTail = false;
  bool cut = false;

  void Read() {
    char block[16384];
    const ssize_t got = ::read(fd.Get(), block, sizeof block);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Zero is end of input; other read errors close the pipe as well, so the loop does not go on
    // waiting for it.
    if (got <= 0) {
      fd.Reset();
      return;
    }
    // Reading goes on past the limit, so the child does not block on a full pipe.
    text.append(block, static_cast<std::size_t>(got));
    if (text.size() <= most) return;
    cut = true;
    // With a limit of 4, "abcdef" keeps "cdef" as a tail and "abcd" as a head.
    if (keepTail) {
      text.erase(0, text.size() - most);
    } else {
      text.resize(most);
    }
  }
};

}  // namespace

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return environment;
}

ProgramEnd RunProgram(std::vector<std::string> arguments, std::vector<std::string> environment,
                      const ProgramLimits& limits, std::stop_token stop) {
  ProgramEnd end;
  int ends[2];
  // errno is stored first, then end is returned with its way still NotStarted.
  if (::pipe2(ends, O_CLOEXEC) != 0) return end.number = errno, end;
  PipeReader output{UniqueFd(ends[0]), {}, limits.outputUpTo, false};
  UniqueFd outputWrite(ends[1]);
  if (::pipe2(ends, O_CLOEXEC) != 0) return end.number = errno, end;
  PipeReader errors{UniqueFd(ends[0]), {}, limits.errorsUpTo, true};
  UniqueFd errorsWrite(ends[1]);

  int error = 0;
  const pid_t pid = SpawnProgram(std::move(arguments), std::move(environment),
                                 {-1, outputWrite.Get(), errorsWrite.Get()}, error);
  // The parent's copies of the write ends must go, or the reads would never see end of input.
  outputWrite.Reset();
  errorsWrite.Reset();
  if (pid == 0) return end.number = error, end;

  const Clock::time_point deadline = Clock::now() + limits.time;
  while (output.fd.Valid() || errors.fd.Valid()) {
    if (stop.stop_requested() || Clock::now() >= deadline) {
      // It leads a session of its own: whatever it started goes with it.
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      end.way = stop.stop_requested() ? ProgramEnd::Way::Stopped : ProgramEnd::Way::TimedOut;
      return end;
    }
    pollfd pipes[2] = {{output.fd.Get(), POLLIN, 0}, {errors.fd.Get(), POLLIN, 0}};
    // Short waits, so that a stop request is seen soon.
    if (::poll(pipes, 2, 100) <= 0) continue;
    // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read is
    // what notices the end.
    if (pipes[0].revents != 0) output.Read();
    if (pipes[1].revents != 0) errors.Read();
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.way = WIFSIGNALED(status) ? ProgramEnd::Way::Signalled : ProgramEnd::Way::Exited;
  end.number = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
  end.output = std::move(output.text);
  end.outputCut = output.cut;
  end.errors = std::move(errors.text);
  return end;
}

}  // namespace keepstow
