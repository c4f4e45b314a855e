#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "backup/archive_check.h"

namespace keepstow {

// An ArchiveCheck on a thread of its own, so that inflating and hashing run beside the
// download instead of in turn with it. Blocks wait in a short queue: memory stays bounded, and a
// download that outruns the check waits for it.
class BackgroundArchiveCheck {
 public:
  BackgroundArchiveCheck();
  ~BackgroundArchiveCheck();
  BackgroundArchiveCheck(const BackgroundArchiveCheck&) = delete;
  BackgroundArchiveCheck& operator=(const BackgroundArchiveCheck&) = delete;

  void Feed(std::string block);
  // An empty block to fill, reusing one already checked: fresh megabytes from the allocator
  // cost a page fault per page.
  std::string EmptyBlock(std::size_t capacity);
  // True once the stream can no longer turn out complete.
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }
  // Waits for every block to be checked.
  ArchiveCheck::Verdict Finish();
  // The SHA-256 of every block fed, once Finish has returned.
  std::string Sha256Hex() { return check_.Sha256Hex(); }

 private:
  static constexpr std::size_t kQueuedBlocks = 4;

  void Work();
  void Stop();

  ArchiveCheck check_;
  std::mutex mutex_;
  std::condition_variable blockReady_;
  std::condition_variable roomFree_;
  std::deque<std::string> queue_;
  std::deque<std::string> spare_;
  bool closed_ = false;
  std::atomic<bool> failed_{false};
  std::thread worker_;
};

}  // namespace keepstow
