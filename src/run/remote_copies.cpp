#include "run/remote_copies.h"

#include "base/errors.h"
#include "base/win1251.h"
#include "copy/rclone.h"
#include "copy/remote_copy.h"
#include "copy/remote_listing.h"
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
      place_(target.Shown()),
      placeUtf8_(target.ShownUtf8()) {}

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
  // Made once before the first copy: copies under way at once would race to make it.
  std::call_once(placeMade_, [this] {
    try {
      MakeRemoteFolder(target_, stop_);
    } catch (const KeepstowError&) {
      // Each copy then says what is wrong with the place.
    }
  });
  try {
    events_.RemoteCopyStarting(work.site, copy);
    const CopyCheck check = CopyArchive(
        target_, {folder_, work.archive.fileName, work.archive.size, work.archive.sha256Hex},
        stop_);
    made = true;
    events_.RemoteCopyMade(work.site, copy, CopyCheckWord(check));
    if (keep_ > 0) RemoveOldCopies(work.site);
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

// The same rules as in the folder, over the place's listing: only the site's own archives by
// their names, never another account's, never today's or a later day's, the reference kept.
void RemoteCopies::RemoveOldCopies(const RunSite& site) {
  const Win1251Text cannot = Win1251FromUtf8("Внимание: старые копии сайта ") + site.site.Name() +
                             Win1251FromUtf8(" в ") + place_ + Win1251FromUtf8(" не удалены: ");
  std::vector<DatedArchive> archives;
  try {
    for (const RemoteFile& file : RemoteFiles(target_, stop_)) {
      const std::optional<std::chrono::sys_days> day = site.site.archives->DayOf(file.name);
      if (!day || SavedByAnotherAccount(site.site, witness_.RunsNaming(file.name))) continue;
      archives.push_back(DatedArchive{file.name, *day, file.size});
    }
  } catch (const CopyFailed& e) {
    events_.RemoteCopyWarning(site, cannot + e.Message());
    return;
  }
  SortByDay(archives);
  const RetentionChoice choice = ChooseOldArchives(site.site.Name(), archives, today_, keep_);
  for (const Win1251Text& warning : choice.warnings) events_.RemoteCopyWarning(site, warning);
  for (const std::string& fileName : choice.toRemove) {
    try {
      RemoveRemoteFile(target_, fileName, stop_);
    } catch (const CopyFailed& e) {
      events_.RemoteCopyWarning(site, cannot + e.Message());
      continue;
    }
    events_.RemoteArchiveRemoved(site, RemoteCopy{fileName, place_});
    try {
      RemoveRemoteFile(target_, fileName + std::string(kChecksumSuffix), stop_);
    } catch (const CopyFailed&) {
      // Never copied, or gone already: a checksum left without its archive harms nothing.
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
  tally.CopiesMade += made_;
  tally.CopiesFailed += failed_;
}

}  // namespace keepstow
