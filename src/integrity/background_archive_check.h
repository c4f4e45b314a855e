#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "integrity/archive_check.h"

namespace keepstow {

// An ArchiveCheck beside the download instead of in turn with it: one thread inflates and
// follows the tar, another takes the SHA-256, each over the same blocks. The two cost about
// the same, so with cores to spare the check keeps up with a fast network. Blocks wait in a
// short queue: memory stays bounded, and a download that outruns the check waits for it.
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
  // Waits for every block to be checked and ends the check, as ArchiveCheck::Finish does. The
  // digest is of every block fed only when the verdict is Complete: the blocks of a stream that
  // failed are not hashed.
  [[nodiscard]] ArchiveCheck::Result Finish();

 private:
  static constexpr std::size_t kQueuedBlocks = 4;
  enum Worker { kContent, kDigest, kWorkers };

  struct QueuedBlock {
    std::string bytes;
    int unchecked = kWorkers;  // workers that have yet to go through it
  };

  void Work(Worker worker);
  // One worker is done with the block at place (the lock held): when it was the last, the block
  // leaves the queue and makes room.
  void Checked(std::size_t place);
  void Stop();

  ArchiveCheck check_;
  std::mutex mutex_;
  std::condition_variable blockReady_;
  std::condition_variable roomFree_;
  // Elements of a deque stay where they are while others are added at the back or taken from
  // the front, so a worker reads its block without holding the lock.
  std::deque<QueuedBlock> queue_;
  std::size_t next_[kWorkers] = {};  // each worker's next block, as a place in queue_
  std::deque<std::string> spare_;
  bool closed_ = false;
  std::atomic<bool> failed_{false};
  std::thread workers_[kWorkers];
};

}  // namespace keepstow
