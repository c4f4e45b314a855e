/*
 * Hashes a file of any size in constant memory: blocks of 1 MiB feed one running digest until a
 * read returns nothing, with a look for a stop request before each.
 */
#include "copy/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/errors.h"
#include "base/unique_fd.h"
#include "integrity/sha256.h"

namespace keepstow {

std::string FileDigestHex(const std::string& path, const EVP_MD* kind, std::stop_token stop) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) throw FileError::FromErrno(errno, path);
  Digest digest(kind);
  std::vector<char> block(1 << 20);
  for (;;) {
    if (stop.stop_requested()) throw RunStopped();
    const ssize_t got = ::read(file.Get(), block.data(), block.size());
    // A signal cut the read short before any byte came, so it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError::FromErrno(errno, path);
    if (got == 0) break;
    digest.Update(block.data(), static_cast<std::size_t>(got));
  }
  return std::move(digest).HexDigest();
}

}  // namespace keepstow
