#include "http/socket_bio.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace keepstow {
namespace {

// The window does not ignore SIGPIPE, so a TLS write to a panel that has gone must not raise it.
TEST(SocketBioTest, WritingToAPeerThatHasGoneFailsWithoutSigpipe) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ::close(ends[1]);

  // Held back on this thread, a SIGPIPE the write raised stays pending instead of ending us.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipe, &before), 0);
  BIO* const bio = NewSocketBio(ends[0]);
  ASSERT_NE(bio, nullptr);
  std::size_t sent = 99;
  errno = 0;
  const int written = BIO_write_ex(bio, "x", 1, &sent);
  const int error = errno;
  const bool retry = BIO_should_retry(bio);
  sigset_t pending;
  sigpending(&pending);
  const bool raised = sigismember(&pending, SIGPIPE) == 1;
  if (raised) {
    const timespec now{};
    sigtimedwait(&pipe, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  BIO_free(bio);

  EXPECT_FALSE(raised);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(error, EPIPE);
  EXPECT_FALSE(retry);
  // The socket is still ours to close.
  EXPECT_EQ(::close(ends[0]), 0);
}

}  // namespace
}  // namespace keepstow
