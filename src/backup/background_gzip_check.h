#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "backup/gzip_check.h"

namespace keepstow {

// A GzipCheck on a thread of its own, so that inflating runs beside the download instead of
// in turn with it. Blocks wait in a short queue: memory stays bounded, and a download that
// outruns the check waits for it.
class BackgroundGzipCheck {
 public:
  BackgroundGzipCheck();
  ~BackgroundGzipCheck();
  BackgroundGzipCheck(const BackgroundGzipCheck&) = delete;
  BackgroundGzipCheck& operator=(const BackgroundGzipCheck&) = delete;

  void Feed(std::string block);
  // An empty block to fill, reusing one already checked: fresh megabytes from the allocator
  // cost a page fault per page.
  std::string EmptyBlock(std::size_t capacity);
  // True once the stream can no longer turn out complete.
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }
  // Waits for every block to be checked.
  GzipCheck::Verdict Finish();

 private:
  static constexpr std::size_t kQueuedBlocks = 4;

  void Work();
  void Stop();

  GzipCheck check_;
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
