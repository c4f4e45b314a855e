#include "http/download_rate_limit.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "base/errors.h"

namespace keepstow {
namespace {

using Clock = DownloadRateLimit::Clock;
using std::chrono::milliseconds;

// A limit of 1000 bytes a second on a clock the test moves.
struct RateLimitOnTestClock : ::testing::Test {
  Clock::time_point now = Clock::time_point(std::chrono::hours(1));
  DownloadRateLimit limit{1000, [this] { return now; }};
};

TEST_F(RateLimitOnTestClock, ReadersWaitForWhatTheyAllReadBeyondTheBurst) {
  // 50 bytes are the burst: the first ones go through, the rest of a second's worth waits.
  EXPECT_EQ(limit.Spend(50), Clock::duration::zero());
  EXPECT_EQ(limit.Spend(950), milliseconds(950));
  // Another job's read, at the same moment, waits behind the first's.
  EXPECT_EQ(limit.Spend(500), milliseconds(1450));
  // After the waits the run is back within the rate and reads on at it.
  now += milliseconds(1450);
  EXPECT_EQ(limit.Spend(100), milliseconds(100));
}

TEST_F(RateLimitOnTestClock, TimeNobodyReadIsNotSavedUp) {
  limit.Spend(1000);
  now += std::chrono::hours(1);
  EXPECT_EQ(limit.Spend(50), Clock::duration::zero());
  EXPECT_EQ(limit.Spend(100), milliseconds(100));
}

TEST(DownloadRateLimit, AStopEndsTheWaitAtOnce) {
  DownloadRateLimit limit(1);  // a byte a second: a thousand bytes wait a quarter of an hour
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(limit.Take(1000, stop.get_token()), RunStopped);
}

}  // namespace
}  // namespace keepstow
