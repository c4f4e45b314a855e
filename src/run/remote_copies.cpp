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
  // The place is made once before the first copies, as copies under way at once would race to
  // make it; sites that end meanwhile wait, and go together.
  std::call_once(placeMade_, [this] {
    try {
      MakeRemoteFolder(target_, stop_);
    } catch (const KeepstowError&) {
      // Each copy then says what is wrong with the place.
    }
  });
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] {
      return (!waiting_.empty() && sending_ < most_) || (closing_ && waiting_.empty());
    });
    --idle_;
    if (waiting_.empty()) return;
    // What waits goes in one rclone run, as many files at once as the other copiers leave free:
    // each run costs a start and a connection to the place.
    std::vector<Work> batch;
    while (!waiting_.empty()) {
      batch.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    const int transfers = std::min(static_cast<int>(batch.size()), most_ - sending_);
    sending_ += transfers;
    lock.unlock();
    Copy(batch, transfers);
    lock.lock();
    sending_ -= transfers;
    ready_.notify_all();
  }
}

void RemoteCopies::Copy(const std::vector<Work>& batch, int transfers) {
  std::vector<ArchiveToCopy> archives;
  for (const Work& work : batch) {
    archives.push_back({work.archive.fileName, work.archive.size, work.archive.sha256Hex});
  }
  std::vector<CopyResult> results(batch.size());
  try {
    for (const Work& work : batch) events_.RemoteCopyStarting(work.site, CopyOf(work));
    results = CopyArchives(target_, folder_, archives, transfers, stop_);
  } catch (const RunStopped&) {
    return;
  } catch (...) {
    const Win1251Text why = Win1251Text::FromListBytes(ExceptionMessage(std::current_exception()));
    for (CopyResult& result : results) result = CopyResult{std::nullopt, why};
  }
  std::vector<const RunSite*> copied;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (Conclude(batch[i], results[i])) copied.push_back(&batch[i].site);
  }
  if (keep_ > 0 && !copied.empty()) {
    try {
      RemoveOldCopies(copied);
    } catch (const RunStopped&) {
    }
  }
}

RemoteCopy RemoteCopies::CopyOf(const Work& work) const {
  return RemoteCopy{work.archive.fileName, place_};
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
      Win1251FromUtf8("копия в ") + place_ + Win1251FromUtf8(" не сделана: ") + result.failure;
  try {
    events_.RemoteCopyFailed(work.site, CopyOf(work), text);
  } catch (...) {
  }
  const std::lock_guard lock(mutex_);
  ++failed_;
  return false;
}

// The same rules as in the folder, over one listing of the place for the sites just copied:
// only a site's own archives by their names, never another account's, never today's or a later
// day's, the reference kept.
void RemoteCopies::RemoveOldCopies(const std::vector<const RunSite*>& sites) {
  const auto cannot = [this](const RunSite& site) {
    return Win1251FromUtf8("Внимание: старые копии сайта ") + site.site.Name() +
           Win1251FromUtf8(" в ") + place_ + Win1251FromUtf8(" не удалены: ");
  };
  std::vector<RemoteFile> listing;
  try {
    listing = RemoteFiles(target_, stop_);
  } catch (const CopyFailed& e) {
    for (const RunSite* site : sites) events_.RemoteCopyWarning(*site, cannot(*site) + e.Message());
    return;
  }
  for (const RunSite* site : sites) {
    std::vector<DatedArchive> archives;
    for (const RemoteFile& file : listing) {
      const std::optional<std::chrono::sys_days> day = site->site.archives->DayOf(file.name);
      if (!day || SavedByAnotherAccount(site->site, witness_.RunsNaming(file.name))) continue;
      archives.push_back(DatedArchive{file.name, *day, file.size});
    }
    SortByDay(archives);
    const RetentionChoice choice = ChooseOldArchives(site->site.Name(), archives, today_, keep_);
    for (const Win1251Text& warning : choice.warnings) events_.RemoteCopyWarning(*site, warning);
    for (const std::string& fileName : choice.toRemove) {
      try {
        RemoveRemoteFile(target_, fileName, stop_);
      } catch (const CopyFailed& e) {
        events_.RemoteCopyWarning(*site, cannot(*site) + e.Message());
        continue;
      }
      events_.RemoteArchiveRemoved(*site, RemoteCopy{fileName, place_});
      try {
        RemoveRemoteFile(target_, fileName + std::string(kChecksumSuffix), stop_);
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
  tally.CopiesMade += made_;
  tally.CopiesFailed += failed_;
}

}  // namespace keepstow
