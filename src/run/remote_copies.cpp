#include "run/remote_copies.h"

#include "base/errors.h"
#include "base/win1251.h"
#include "copy/rclone.h"
#include "copy/remote_copy.h"

namespace keepstow {

RemoteCopies::RemoteCopies(const CopyTarget& target, const std::string& folder, int jobs,
                           ArchiveWitness& witness, RunEvents& events, std::stop_token stop)
    : target_(target),
      folder_(folder),
      most_(std::max(1, jobs)),
      witness_(witness),
      events_(events),
      stop_(std::move(stop)),
      place_(target.Shown()),
      placeUtf8_(Utf8FromWin1251(place_.Bytes())) {}

RemoteCopies::~RemoteCopies() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  ready_.notify_all();
}

void RemoteCopies::Add(const RunSite& site, const SiteArchive& archive, bool savedNow) {
  if (!savedNow && witness_.WasCopied(archive.fileName, placeUtf8_)) return;
  const std::lock_guard lock(mutex_);
  waiting_.push_back(Work{site, archive});
  if (idle_ > 0 || static_cast<int>(workers_.size()) == most_) {
    ready_.notify_one();
    return;
  }
  workers_.emplace_back([this] { Worker(); });
}

void RemoteCopies::Worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    --idle_;
    if (waiting_.empty()) return;
    const Work work = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    Copy(work);
    lock.lock();
  }
}

void RemoteCopies::Copy(const Work& work) {
  const RemoteCopy copy{work.archive.fileName, place_};
  bool made = false;
  try {
    events_.RemoteCopyStarting(work.site, copy);
    const CopyCheck check = CopyArchive(
        target_, {folder_, work.archive.fileName, work.archive.size, work.archive.sha256Hex},
        stop_);
    made = true;
    events_.RemoteCopyMade(work.site, copy, CopyCheckWord(check));
  } catch (const RunStopped&) {
    return;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // A listener that failed on the copy it was told was made: that copy stands all the same.
    if (made) {
      const std::lock_guard lock(mutex_);
      ++made_;
      return;
    }
    const Win1251Text text = Win1251FromUtf8("копия в ") + place_ +
                             Win1251FromUtf8(" не сделана: ") +
                             Win1251Text::FromListBytes(ExceptionMessage(failure));
    try {
      events_.RemoteCopyFailed(work.site, copy, text);
    } catch (...) {
    }
    const std::lock_guard lock(mutex_);
    ++failed_;
    return;
  }
  const std::lock_guard lock(mutex_);
  ++made_;
}

void RemoteCopies::Finish(RunTally& tally) {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  ready_.notify_all();
  for (std::jthread& worker : workers_) worker.join();
  tally.CopiesMade += made_;
  tally.CopiesFailed += failed_;
}

}  // namespace keepstow
