/*
 * Runs a test's action under limits that the test process itself must not keep, by forking a child
 * that first restricts itself. The child sends the error's text back through a pipe, and its exit
 * status tells a finished action from a failed set-up. What the action changes in the child's
 * memory does not reach the parent.
 */
#include "support/unprivileged.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace keepstow::testing {

namespace {
std::string Run(const std::function<void()>& action) {
  try {
    action();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Runs action in a child process after prepare, and returns the message of its error.
std::string ErrorInChild(const std::function<bool()>& prepare,
                         const std::function<void()>& action) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(channel[0]);
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run and be flushed twice. A status other than 0 becomes an exception in the
    // parent.
    if (!prepare()) ::_exit(3);
    const std::string message = Run(action);
    const bool sent = ::write(channel[1], message.data(), message.size()) ==
                      static_cast<ssize_t>(message.size());
    ::_exit(sent ? 0 : 4);
  }
  ::close(channel[1]);
  std::string message;
  char block[512];
  // Reads to the end before waitpid, because a child blocked on a full pipe would never exit. The
  // end comes only once the parent's own write end is closed too.
  for (ssize_t got; (got = ::read(channel[0], block, sizeof block)) > 0;) message.append(block, got);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("child process failed");
  }
  return message;
}

}  // namespace

std::string ErrorAsUnprivileged(const std::function<void()>& action) {
  if (::geteuid() != 0) return Run(action);
  return ErrorInChild(
      [] {
        constexpr uid_t kNobody = 65534;
        // The group goes first: after setuid the process no longer has the right to change it.
        return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
      },
      action);
}

std::string ErrorWithFileSizeLimit(std::size_t limit, const std::function<void()>& action) {
  return ErrorInChild(
      [limit] {
        // A write past the limit then fails with EFBIG instead of raising SIGXFSZ.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{limit, limit};
        return ::setrlimit(RLIMIT_FSIZE, &bound) == 0;
      },
      action);
}

}  // namespace keepstow::testing
