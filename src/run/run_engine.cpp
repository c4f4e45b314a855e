#include "run/run_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/calendar_day.h"
#include "base/errors.h"
#include "base/win1251.h"
#include "folder/folder_lock.h"
#include "folder/listed_site.h"
#include "folder/stale_part_files.h"
#include "run/remote_copies.h"
#include "run/site_backup.h"
#include "run/site_retry.h"
#include "run/store_relay.h"
#include "sitelist/native_path.h"
#include "sitelist/site_list_file.h"

namespace keepstow {

namespace {

// The sites of one run handed out to its jobs in list order, then the sites to be tried again,
// each once its wait is over; and what came of them.
class SiteQueue {
 public:
  SiteQueue(const RunPlan& plan, const std::vector<ListedSite>& sites, std::chrono::sys_days today,
            ArchiveWitness& witness, RemoteCopies* copies, std::stop_token stop, RunTally& tally)
      : plan_(plan),
        sites_(sites),
        turn_{plan, today, witness},
        copies_(copies),
        stop_(std::move(stop)),
        tally_(tally) {}

  // On a job's thread: sites until none is left or the run may start no more.
  void Work(int slot, const SessionFactory& newSession, SitePasswordStore& store,
            RunEvents& events) {
    while (std::optional<Turn> turn = Take()) {
      const RunSite site{sites_[turn->index], static_cast<int>(sites_.size()), slot,
                         turn->tryNumber};
      std::optional<SiteResult> result;
      try {
        const std::unique_ptr<ControlPanelSession> session = newSession(stop_);
        result = BackupSite(turn_, site, *session, store, events, turn->cut);
        Count(result->outcome);
      } catch (...) {
        Failed(site, turn->index, std::current_exception(), events, turn->cut);
      }
      // Not to be tried again: what a cut transfer left goes before the site's end is told.
      turn->cut.reset();
      events.SiteEnded(site);
      TurnOver();
      if (copies_ && result) {
        copies_->Add(site, result->archive, result->outcome != SiteOutcome::AlreadySaved);
      }
    }
  }

  // The sites no job took, and those left waiting to be tried again: after a failure that
  // halted the run, or a stop. Called once the jobs are over; the sites left behind by a stop
  // are told, each with the try that did not start.
  std::size_t Untaken(RunEvents& events) {
    const std::lock_guard lock(mutex_);
    if (stop_.stop_requested()) {
      std::sort(due_.begin(), due_.end(),
                [](const Due& a, const Due& b) { return a.index < b.index; });
      for (const Due& due : due_) {
        events.SiteNotStarted(
            RunSite{sites_[due.index], static_cast<int>(sites_.size()), 0, due.tryNumber});
      }
      for (std::size_t index = next_; index < sites_.size(); ++index) {
        events.SiteNotStarted(RunSite{sites_[index], static_cast<int>(sites_.size()), 0});
      }
    }
    // Their cut transfers end with the run, before it is told to be over.
    for (Due& due : due_) due.cut.reset();
    return sites_.size() - next_ + due_.size();
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct Turn {
    std::size_t index;
    int tryNumber;
    std::unique_ptr<ArchiveDownload> cut;  // what the try before left of a cut transfer
  };
  // A site to be tried again, not before its time.
  struct Due {
    std::size_t index;
    int tryNumber;
    Clock::time_point notBefore;
    std::unique_ptr<ArchiveDownload> cut;
  };

  // The next site of the list; once they are all taken, the retry whose time comes first,
  // waited for. Nothing once the run may start no more, or no site is left nor under way
  // (a site under way may yet come back to be tried again).
  std::optional<Turn> Take() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (tally_.Halted || stop_.stop_requested()) return std::nullopt;
      if (next_ < sites_.size()) {
        ++underWay_;
        return Turn{next_++, 1, nullptr};
      }
      if (due_.empty()) {
        if (underWay_ == 0) return std::nullopt;
        changed_.wait(lock, stop_,
                      [&] { return !due_.empty() || underWay_ == 0 || tally_.Halted; });
        continue;
      }
      const auto first = std::min_element(due_.begin(), due_.end(), [](const Due& a, const Due& b) {
        return a.notBefore < b.notBefore;
      });
      if (first->notBefore <= Clock::now()) {
        Turn turn{first->index, first->tryNumber, std::move(first->cut)};
        due_.erase(first);
        ++underWay_;
        return turn;
      }
      // Woken early by a stop, a halt or a retry due sooner: the loop looks again.
      const int seen = changes_;
      changed_.wait_until(lock, stop_, first->notBefore,
                          [&] { return changes_ != seen || tally_.Halted; });
    }
  }

  void TurnOver() {
    const std::lock_guard lock(mutex_);
    --underWay_;
    ++changes_;
    changed_.notify_all();
  }

  void Count(SiteOutcome outcome) {
    const std::lock_guard lock(mutex_);
    ++(outcome == SiteOutcome::AlreadySaved ? tally_.AlreadySaved : tally_.Saved);
    if (outcome == SiteOutcome::SavedShrunk) ++tally_.Shrunk;
  }

  // A failure that may pass by itself goes back to be tried again while retries are left, with
  // what its cut transfer left.
  bool Retrying(const RunSite& site, std::size_t index, const std::exception_ptr& failure,
                RunEvents& events, std::unique_ptr<ArchiveDownload>& cut) {
    if (site.tryNumber > plan_.retries || !IsTransientFailure(failure)) return false;
    const SiteRetry retry{site.tryNumber, plan_.retries,
                          RetryWait(plan_.retryDelay, site.tryNumber, failure),
                          ExceptionMessage(failure)};
    try {
      events.SiteRetrying(site, retry);
    } catch (...) {
      // Nobody would hear of the retry either: the failure is told as it is.
      return false;
    }
    const std::lock_guard lock(mutex_);
    due_.push_back(Due{index, site.tryNumber + 1, Clock::now() + retry.wait, std::move(cut)});
    ++tally_.Retries;
    return true;
  }

  void Failed(const RunSite& site, std::size_t index, const std::exception_ptr& failure,
              RunEvents& events, std::unique_ptr<ArchiveDownload>& cut) {
    // Broken off at the user's request: not the site's fault, and nothing to tell.
    if (stop_.stop_requested()) {
      events.SiteNotStarted(site);
      const std::lock_guard lock(mutex_);
      tally_.Stopped = true;
      ++tally_.NeverStarted;
      return;
    }
    if (Retrying(site, index, failure, events, cut)) return;
    bool halt = !plan_.keepGoing;
    try {
      events.SiteFailed(site, ExceptionMessage(failure), failure);
    } catch (...) {
      // Whoever should hear of failures cannot (a closed output): going on would go unseen.
      halt = true;
    }
    const std::lock_guard lock(mutex_);
    ++tally_.Failed;
    if (halt) tally_.Halted = true;
  }

  const RunPlan& plan_;
  const std::vector<ListedSite>& sites_;
  const SiteTurn turn_;
  RemoteCopies* const copies_;  // none without a copy place
  const std::stop_token stop_;
  std::mutex mutex_;
  std::condition_variable_any changed_;  // a site's turn over, a retry due, a halt
  std::size_t next_ = 0;
  int underWay_ = 0;  // sites taken whose turn is not over
  int changes_ = 0;
  std::vector<Due> due_;
  RunTally& tally_;
};

}  // namespace

std::optional<Win1251Text> NothingToRunMessage(const std::string& programFolder) {
  if (!FileExists(SiteListPath(programFolder))) {
    return Win1251FromUtf8("В папке ") + PathForDisplay(programFolder) +
           Win1251FromUtf8(" нет списка сайтов sites.ini: добавьте сайты в окне программы");
  }
  for (const ListedSite& site : ReadListedSites(programFolder)) {
    if (site.HasAddress()) return std::nullopt;
  }
  return Win1251FromUtf8("В списке сайтов ") + PathForDisplay(SiteListPath(programFolder)) +
         Win1251FromUtf8(" нет ни одного сайта");
}

RunTally RunBackups(const RunPlan& plan, const SessionFactory& newSession, SitePasswordStore& store,
                    RunEvents& events, std::stop_token stop) {
  RunTally tally;
  if (!FileExists(SiteListPath(plan.folder))) return tally;
  // Before anything changes or shows: a second run on the folder stops here.
  const FolderLock folderLock(plan.folder);
  RefuseReadableSecrets(plan.folder);
  const std::vector<ListedSite> sites = ReadListedSites(plan.folder);
  tally.Started = true;
  tally.Listed = static_cast<int>(sites.size());
  events.RunStarted(tally.Listed);

  const std::chrono::sys_days today = plan.today ? plan.today() : LocalToday();
  // Two lines that would write one archive are refused before any site is fetched.
  RefuseRepeatedSites(sites, today);
  RemoveStalePartFiles(plan.folder, ArchiveStemsOf(sites));

  ArchiveWitness witness(plan.folder);
  std::optional<RemoteCopies> copies;
  if (plan.copyTo) {
    copies.emplace(*plan.copyTo, plan.folder, plan.jobs, plan.copyKeep, today, witness, events,
                   stop);
  }
  SiteQueue queue(plan, sites, today, witness, copies ? &*copies : nullptr, stop, tally);
  const int jobCount = std::max(1, std::min(plan.jobs, tally.Listed));
  {
    std::vector<std::jthread> jobs;
    jobs.reserve(static_cast<std::size_t>(jobCount));
    // No thread for a job: those started finish with what they took (joined on the way out),
    // then the failure leaves the run.
    for (int slot = 0; slot < jobCount; ++slot) {
      jobs.emplace_back([&, slot] { queue.Work(slot, newSession, store, events); });
    }
  }  // the jobs are joined here
  if (copies) copies->Finish(tally);
  const int untaken = static_cast<int>(queue.Untaken(events));
  tally.NeverStarted += untaken;
  // A stop between two sites breaks nothing off, yet the run did not go through its list.
  if (untaken > 0 && stop.stop_requested()) tally.Stopped = true;
  events.RunFinished(tally);
  return tally;
}

}  // namespace keepstow

namespace keepstow {

RunTally RunBackupsAnsweringStore(const RunPlan& plan, const SessionFactory& newSession,
                                  SitePasswordStore& store, RunEvents& events,
                                  std::stop_token stop) {
  StoreRelay relay(store);
  std::atomic<bool> over = false;
  RunTally tally;
  std::exception_ptr failure;
  std::jthread run([&] {
    try {
      tally = RunBackups(plan, newSession, relay, events, stop);
    } catch (...) {
      failure = std::current_exception();
    }
    over = true;
    relay.Wake();
  });
  // How long the store's thread waits for a question before looking again whether the run is
  // over.
  constexpr auto kWait = std::chrono::milliseconds(200);
  while (!over) relay.AnswerQuestionsFor(kWait);
  run.join();
  relay.Close();
  if (failure) std::rethrow_exception(failure);
  return tally;
}

}  // namespace keepstow
