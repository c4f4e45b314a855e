#include "http/download_rate_limit.h"

#include <algorithm>
#include <condition_variable>

#include "base/errors.h"

namespace keepstow {

DownloadRateLimit::DownloadRateLimit(std::uint64_t bytesPerSecond, Now now)
    : bytesPerSecond_(std::max<std::uint64_t>(bytesPerSecond, 1)), now_(std::move(now)) {}

DownloadRateLimit::Clock::duration DownloadRateLimit::Spend(std::uint64_t bytes) {
  // In nanoseconds, whole: a piece of 16 MiB at 1 B/s is still far within the range.
  const auto cost = std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<long double>(bytes) * 1e9L / bytesPerSecond_));
  const Clock::time_point now = now_();
  const std::lock_guard lock(mutex_);
  // Time left unused while nobody read is not saved up: the burst is all a reader gets ahead.
  paidUntil_ = std::max(paidUntil_, now) + std::chrono::duration_cast<Clock::duration>(cost);
  return std::max(Clock::duration::zero(),
                  paidUntil_ - now - std::chrono::duration_cast<Clock::duration>(kBurst));
}

void DownloadRateLimit::Take(std::uint64_t bytes, const std::stop_token& stop) {
  const Clock::duration wait = Spend(bytes);
  if (wait > Clock::duration::zero()) {
    std::mutex sleeping;
    std::condition_variable_any stopped;
    std::unique_lock lock(sleeping);
    stopped.wait_for(lock, stop, wait, [] { return false; });
  }
  if (stop.stop_requested()) throw RunStopped();
}

}  // namespace keepstow
