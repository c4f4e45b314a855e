/*
 * Sends archives to the copy place on background threads, then prunes that place. Add queues work
 * and starts threads as needed; Worker takes items off the queue and runs Copy, which hands its
 * result to Conclude for telling and counting. mutex_ guards the queue, the idle count, the
 * closing mark and the results, and is released during transfers and event calls. Finish must come
 * after the last Add: it closes the queue, joins the threads and only then reads the results
 * without the lock.
 */
#include "run/remote_copies.h"

#include "base/errors.h"
#include "base/win1251.h"
#include "copy/rclone.h"
#include "folder/archive_retention.h"
#include "integrity/checksum_file.h"
#include "status/copy_judgement.h"

namespace keepstow {

RemoteCopies::RemoteCopies(const CopyTarget& target, const std::string& folder, int jobs, int keep,
                           std::chrono::sys_days today, ArchiveWitness& witness, RunEvents& events,
                           std::stop_token stop)
    : target_(target),
      folder_(folder),
      most_(std::max(1, jobs)),
      keep_(keep),
      today_(today),
      witness_(witness),
      events_(events),
      stop_(std::move(stop)),
      placeShown_(target.Shown()),
      placeUtf8_(target.ShownUtf8()) {}

// Matters when an exception leaves the run before Finish: threads waiting on ready_ would
// otherwise never end. workers_ is the last member, so its threads are joined first, while the
// queue and the place still exist.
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
  // As many copiers as files may be sent at once, and as many again checking what they sent.
  if (idle_ > 0 || static_cast<int>(workers_.size()) == 2 * most_) {
    // With most_ at 3, up to 6 threads exist; at that limit perhaps none is waiting, and the item
    // is taken once a worker comes back to the queue.
    ready_.notify_one();
    return;
  }
  workers_.emplace_back([this] { Worker(); });
}

void RemoteCopies::Worker() {
  // The first worker starts the place while the others wait here. A stop leaves place_ and
  // unreached_ empty, and Copy then returns in silence because stop_ is set.
  std::call_once(placeReached_, [this] {
    try {
      place_ = std::make_unique<CopyPlace>(target_, most_, stop_);
    } catch (const RunStopped&) {
    } catch (const KeepstowError& failure) {
      unreached_ = failure.Message();
    }
  });
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    // closing_ alone does not end a worker: it goes on until waiting_ is empty, so copies already
    // queued are still attempted.
    ready_.wait(lock, [this] { return !waiting_.empty() || closing_; });
    --idle_;
    if (waiting_.empty()) return;
    Work work = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    Copy(work);
    lock.lock();
  }
}

void RemoteCopies::Copy(const Work& work) {
  CopyResult result;
  const auto starting = [&] { events_.RemoteCopyStarting(work.site, CopyOf(work)); };
  try {
    if (!place_) {
      if (stop_.stop_requested()) return;
      starting();
      result.failure = unreached_;
    } else {
      result = place_->Copy(
          folder_, {work.archive.fileName, work.archive.size, work.archive.sha256Hex}, starting);
    }
  } catch (const RunStopped&) {
    // A copy broken off by the stop counts neither as made nor as failed.
    return;
  } catch (...) {
    // Anything else fails this one copy alone, and the thread goes on to the next.
    result = CopyResult{std::nullopt,
                        Win1251Text::FromListBytes(ExceptionMessage(std::current_exception()))};
  }
  if (Conclude(work, result)) {
    const std::lock_guard lock(mutex_);
    copied_.push_back(work.site);
  }
}

RemoteCopy RemoteCopies::CopyOf(const Work& work) const {
  return RemoteCopy{work.archive.fileName, placeShown_};
}

bool RemoteCopies::Conclude(const Work& work, const CopyResult& result) {
  if (result.check) {
    // A listener that fails on the copy it was told was made: that copy stands all the same.
    try {
      events_.RemoteCopyMade(work.site, CopyOf(work), CopyCheckWord(*result.check));
    } catch (...) {
    }
    const std::lock_guard lock(mutex_);
    ++made_;
    return true;
  }
  const Win1251Text text =
      Win1251FromUtf8("копия в ") + placeShown_ + Win1251FromUtf8(" не сделана: ") + result.failure;
  // This runs on a worker's thread, where an escaping exception would end the program; the failure
  // is counted even if the listener throws.
  try {
    events_.RemoteCopyFailed(work.site, CopyOf(work), text);
  } catch (...) {
  }
  const std::lock_guard lock(mutex_);
  ++failed_;
  return false;
}

// The same rules as in the folder, over one listing of the place for the sites copied: only a
// site's own archives by their names, never another account's, never today's or a later day's,
// the reference kept.
void RemoteCopies::RemoveOldCopies(const std::vector<RunSite>& sites) {
  const auto cannot = [this](const RunSite& site) {
    return Win1251FromUtf8("Внимание: старые копии сайта ") + site.site.Name() +
           Win1251FromUtf8(" в ") + placeShown_ + Win1251FromUtf8(" не удалены: ");
  };
  std::vector<RemoteFile> listing;
  try {
    // place_ is set by now: a site enters copied_ only after a copy went through it.
    listing = place_->Files();
  } catch (const CopyFailed& e) {
    for (const RunSite& site : sites) events_.RemoteCopyWarning(site, cannot(site) + e.Message());
    return;
  }
  for (const RunSite& site : sites) {
    std::vector<DatedArchive> archives;
    for (const RemoteFile& file : listing) {
      const std::optional<std::chrono::sys_days> day = site.site.archives->DayOf(file.name);
      if (!day || SavedByAnotherAccount(site.site, witness_.RunsNaming(file.name))) continue;
      archives.push_back(DatedArchive{file.name, *day, file.size});
    }
    SortByDay(archives);
    const RetentionChoice choice = ChooseOldArchives(site.site.Name(), archives, today_, keep_);
    for (const Win1251Text& warning : choice.warnings) events_.RemoteCopyWarning(site, warning);
    for (const std::string& fileName : choice.toRemove) {
      try {
        place_->Remove(fileName);
      } catch (const CopyFailed& e) {
        events_.RemoteCopyWarning(site, cannot(site) + e.Message());
        // An archive that could not be removed keeps its checksum file, and the next one is tried.
        continue;
      }
      events_.RemoteArchiveRemoved(site, RemoteCopy{fileName, placeShown_});
      try {
        place_->Remove(fileName + std::string(kChecksumSuffix));
      } catch (const CopyFailed&) {
        // Never copied, or gone already: a checksum left without its archive harms nothing.
      }
    }
  }
}

void RemoteCopies::Finish(RunTally& tally) {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  ready_.notify_all();
  for (std::jthread& worker : workers_) worker.join();
  // The sites' copies are made, so the place may lose their old ones.
  if (keep_ > 0 && !copied_.empty()) {
    try {
      RemoveOldCopies(copied_);
    } catch (const RunStopped&) {
    }
  }
  tally.CopiesMade += made_;
  tally.CopiesFailed += failed_;
}

}  // namespace keepstow
