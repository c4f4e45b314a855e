#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

namespace keepstow {

// The most bytes a second that every download of a run together may read (--limit-rate),
// shared by the sessions of all jobs and safe to use from any thread. Each reader spends what
// it read and waits until the run is back within the rate; a short burst (kBurst of the rate)
// goes through unhindered, so small answers do not each wait. Waiting readers hold back the
// server through TCP's own flow control.
class DownloadRateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kBurst{50};

  explicit DownloadRateLimit(std::uint64_t bytesPerSecond, Now now = Clock::now);

  std::uint64_t BytesPerSecond() const { return bytesPerSecond_; }

  // Counts bytes just read; returns how long the reader must wait before reading on.
  Clock::duration Spend(std::uint64_t bytes);
  // Spend, then the wait. A stop requested on the token ends the wait at once with RunStopped.
  void Take(std::uint64_t bytes, const std::stop_token& stop);

 private:
  const std::uint64_t bytesPerSecond_;
  const Now now_;
  std::mutex mutex_;
  // When the bytes spent so far are paid for at the rate: later than now, the run is ahead.
  Clock::time_point paidUntil_{};
};

}  // namespace keepstow
