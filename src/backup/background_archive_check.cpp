/*
 * Hands blocks from the downloading thread to a worker that feeds them to the archive check in
 * order. Both sides meet at a queue under one mutex, with a condition variable for each direction,
 * and checked blocks return through a spare list. Finish must follow the last Feed: once the
 * worker has ended, nothing empties the queue.
 */
#include "backup/background_archive_check.h"

namespace keepstow {

BackgroundArchiveCheck::BackgroundArchiveCheck() : worker_([this] { Work(); }) {}

BackgroundArchiveCheck::~BackgroundArchiveCheck() {
  Stop();
}

void BackgroundArchiveCheck::Feed(std::string block) {
  std::unique_lock lock(mutex_);
  roomFree_.wait(lock, [this] { return queue_.size() < kQueuedBlocks; });
  queue_.push_back(std::move(block));
  blockReady_.notify_one();
}

std::string BackgroundArchiveCheck::EmptyBlock(std::size_t capacity) {
  std::string block;
  {
    const std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      block = std::move(spare_.front());
      spare_.pop_front();
    }
  }
  block.clear();
  block.reserve(capacity);
  return block;
}

void BackgroundArchiveCheck::Work() {
  for (;;) {
    std::string block;
    {
      std::unique_lock lock(mutex_);
      blockReady_.wait(lock, [this] { return !queue_.empty() || closed_; });
      // Closing alone does not end the worker: blocks still queued are checked first, so the
      // verdict covers them.
      if (queue_.empty()) return;
      block = std::move(queue_.front());
      queue_.pop_front();
      roomFree_.notify_one();
    }
    // After a failure the rest is only drained: the verdict cannot change.
    if (!Failed() &&
        !check_.Feed(reinterpret_cast<const unsigned char*>(block.data()), block.size())) {
      failed_.store(true, std::memory_order_relaxed);
    }
    const std::lock_guard lock(mutex_);
    if (spare_.size() < kQueuedBlocks) spare_.push_back(std::move(block));
  }
}

void BackgroundArchiveCheck::Stop() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  blockReady_.notify_one();
  if (worker_.joinable()) worker_.join();
}

ArchiveCheck::Verdict BackgroundArchiveCheck::Finish() {
  // Joining the worker first leaves this thread the only user of check_, which has no lock of its
  // own.
  Stop();
  return check_.Finish();
}

}  // namespace keepstow
