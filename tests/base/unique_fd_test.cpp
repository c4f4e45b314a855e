#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace keepstow {
namespace {

bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Each descriptor is closed once, by whoever holds it last, and Release hands it over whole.
TEST(UniqueFd, ClosesOnceByItsLastHolder) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  int released = -1;
  {
    UniqueFd read(ends[0]);
    UniqueFd write(ends[1]);
    UniqueFd moved(std::move(read));
    EXPECT_FALSE(read.Valid());
    EXPECT_EQ(moved.Get(), ends[0]);
    moved = std::move(write);  // closes the read end
    EXPECT_FALSE(IsOpen(ends[0]));
    EXPECT_TRUE(IsOpen(ends[1]));
    released = moved.Release();
    EXPECT_FALSE(moved.Valid());
  }
  EXPECT_EQ(released, ends[1]);
  EXPECT_TRUE(IsOpen(ends[1]));
  ::close(released);
}

}  // namespace
}  // namespace keepstow
