#pragma once

#include <openssl/bio.h>

namespace keepstow {

// OpenSSL's way onto a connected socket, for TLS straight over it: records are read into
// OpenSSL's own buffer with no copy between, and a write to a peer that has gone away fails
// with EPIPE instead of raising SIGPIPE (OpenSSL's socket BIO writes with plain write()).
// The socket stays the caller's: freeing the BIO does not close it.
BIO* NewSocketBio(int socket);

}  // namespace keepstow
