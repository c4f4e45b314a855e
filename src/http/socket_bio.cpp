/*
 * Joins OpenSSL's reads and writes to a non-blocking socket through recv and send. NewSocketBio
 * makes a BIO on a shared method table and stores the descriptor in it; OpenSSL then calls
 * Receive, Send and Control, and the first two fetch the descriptor back. A transfer that cannot
 * go on returns 0 and leaves the reason in the BIO's flags or in errno.
 */
#include "http/socket_bio.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace keepstow {

namespace {

int SocketOf(BIO* bio) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool MustWait(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int Receive(BIO* bio, char* data, std::size_t size, std::size_t* got) {
  // A retry flag left by an earlier try would make a hard failure look like a wait to
  // SSL_get_error.
  BIO_clear_retry_flags(bio);
  *got = 0;
  const ssize_t result = ::recv(SocketOf(bio), data, size, 0);
  if (result > 0) {
    *got = static_cast<std::size_t>(result);
    return 1;
  }
  if (result == 0) {
    // OpenSSL asks BIO_eof to tell a close from an error.
    if (size > 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  } else if (MustWait(errno)) {
    BIO_set_retry_read(bio);
  }
  return 0;
}

int Send(BIO* bio, const char* data, std::size_t size, std::size_t* sent) {
  BIO_clear_retry_flags(bio);
  *sent = 0;
  const ssize_t result = ::send(SocketOf(bio), data, size, MSG_NOSIGNAL);
  if (result >= 0) {
    *sent = static_cast<std::size_t>(result);
    return 1;
  }
  if (MustWait(errno)) BIO_set_retry_write(bio);
  return 0;
}

long Control(BIO* bio, int command, long, void*) {
  switch (command) {
    // Nothing is buffered here, so a flush has no work to do, but OpenSSL would take 0 as a failed
    // one.
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default: return 0;
  }
}

// Made once and kept for the life of the process, as OpenSSL's own methods are.
const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* const made =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "keepstow socket");
    BIO_meth_set_read_ex(made, Receive);
    BIO_meth_set_write_ex(made, Send);
    BIO_meth_set_ctrl(made, Control);
    return made;
  }();
  return method;
}

}  // namespace

BIO* NewSocketBio(int socket) {
  BIO* const bio = BIO_new(SocketMethod());
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
  // Until a BIO is marked initialised, OpenSSL refuses to read or write through it.
  BIO_set_init(bio, 1);
  return bio;
}

}  // namespace keepstow
