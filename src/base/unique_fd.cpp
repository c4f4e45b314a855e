/*
 * Moving and releasing leave -1 behind, so a descriptor handed on is no longer closed by its old
 * holder.
 */
#include "base/unique_fd.h"

#include <unistd.h>

#include <utility>

namespace keepstow {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::Release() noexcept {
  return std::exchange(fd_, -1);
}

}  // namespace keepstow
