/*
 * Checks an archive's bytes on two threads while the caller goes on supplying them: one checks the
 * content, the other hashes. Feed queues blocks, both workers walk the same queue at their own
 * pace, and the storage of a block both have passed can be refilled through EmptyBlock. Finish
 * joins the workers before it takes the result.
 */
#include "integrity/background_archive_check.h"

namespace keepstow {

BackgroundArchiveCheck::BackgroundArchiveCheck()
    : workers_{std::thread([this] { Work(kContent); }), std::thread([this] { Work(kDigest); })} {}

BackgroundArchiveCheck::~BackgroundArchiveCheck() {
  Stop();
}

void BackgroundArchiveCheck::Feed(std::string block) {
  std::unique_lock lock(mutex_);
  roomFree_.wait(lock, [this] { return queue_.size() < kQueuedBlocks; });
  queue_.push_back(QueuedBlock{std::move(block)});
  blockReady_.notify_all();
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

void BackgroundArchiveCheck::Work(Worker worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t& next = next_[worker];
    blockReady_.wait(lock, [&] { return next < queue_.size() || closed_; });
    // Closing drops no queued block: a worker leaves only once it has passed the last one.
    if (next == queue_.size()) return;
    // The reference stays good without the lock: Feed only appends, and the block is not popped
    // before this worker counts it off in Checked.
    const std::string& block = queue_[next].bytes;
    lock.unlock();
    const auto* data = reinterpret_cast<const unsigned char*>(block.data());
    if (worker == kDigest) {
      // Needed only for an archive that is kept: a failed one is merely drained.
      if (!Failed()) check_.FeedDigest(data, block.size());
    } else if (!Failed() && !check_.FeedContent(data, block.size())) {
      failed_.store(true, std::memory_order_relaxed);
    }
    lock.lock();
    ++next;
    Checked(next - 1);
  }
}

void BackgroundArchiveCheck::Checked(std::size_t place) {
  if (--queue_[place].unchecked > 0) return;
  // Blocks are checked in order by both workers, so the one done last is at the front.
  if (spare_.size() < kQueuedBlocks) spare_.push_back(std::move(queue_.front().bytes));
  queue_.pop_front();
  // Positions count from the front, so both move down with it: workers at 2 and 1 when block 0
  // goes are then at 1 and 0.
  for (std::size_t& next : next_) --next;
  roomFree_.notify_one();
}

void BackgroundArchiveCheck::Stop() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  blockReady_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

ArchiveCheck::Result BackgroundArchiveCheck::Finish() {
  Stop();
  return check_.Finish();
}

}  // namespace keepstow
