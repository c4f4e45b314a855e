#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "copy/copy_place.h"
#include "copy/copy_target.h"
#include "run/archive_witness.h"
#include "run/run_events.h"

namespace keepstow {

// The second copies of a run: each site's archive, once its turn is over, goes to the copy
// place on threads of their own, never more than `jobs` files sent at once, so that the next
// sites' downloads never wait for an upload. All go through one rclone, started with the first.
// Finish waits for every copy asked for, then prunes the place.
class RemoteCopies {
 public:
  // keep: copies kept per site in the place, by the folder's rules (0 keeps them all).
  RemoteCopies(const CopyTarget& target, const std::string& folder, int jobs, int keep,
               std::chrono::sys_days today, ArchiveWitness& witness, RunEvents& events,
               std::stop_token stop);
  ~RemoteCopies();
  RemoteCopies(const RemoteCopies&) = delete;
  RemoteCopies& operator=(const RemoteCopies&) = delete;

  // The site's archive of today, saved now or found in place; one found in place that the
  // history says was copied already is left alone.
  void Add(const RunSite& site, const SiteArchive& archive, bool savedNow);

  // Waits for every copy; removes the old copies of the sites copied; adds what came of the
  // copies to the tally.
  void Finish(RunTally& tally);

 private:
  struct Work {
    RunSite site;
    SiteArchive archive;
  };
  void Worker();
  void Copy(const Work& work);
  RemoteCopy CopyOf(const Work& work) const;
  // Tells of one copy's end and counts it; true when it was made.
  bool Conclude(const Work& work, const CopyResult& result);
  void RemoveOldCopies(const std::vector<RunSite>& sites);

  const CopyTarget& target_;
  const std::string& folder_;
  const int most_;
  const int keep_;
  const std::chrono::sys_days today_;
  ArchiveWitness& witness_;
  RunEvents& events_;
  const std::stop_token stop_;
  const Win1251Text placeShown_;
  const std::string placeUtf8_;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Work> waiting_;
  int idle_ = 0;
  bool closing_ = false;
  int made_ = 0;
  int failed_ = 0;
  std::vector<RunSite> copied_;  // the sites whose copy was made, for the pruning

  std::once_flag placeReached_;
  std::unique_ptr<CopyPlace> place_;  // none when rclone could not be started
  Win1251Text unreached_;             // then why
  std::vector<std::jthread> workers_;
};

}  // namespace keepstow
