/*
 * Backs up several sites at the same time, one thread and one slot per site, while the calling
 * thread keeps the display, the tally and the password store to itself. Run fills free slots from
 * the list, then alternates between posted tasks and Tick until no job is left. A job writes to
 * its own log, relays password calls through RunThreadTasks, and posts Finish as its last step.
 * Finish joins the thread, shows the log, counts the result and frees the slot for the next site.
 */
#include "backup/sites_at_once.h"

#include <exception>
#include <list>
#include <optional>
#include <thread>
#include <vector>

#include "backup/run_thread_tasks.h"
#include "backup/unattended_site.h"

namespace keepstow {

namespace {

// The longest wait for a posted task before Tick is called again.
constexpr auto kTickEvery = std::chrono::milliseconds(200);

// The log of one site, kept until the site is over so that it is shown in one piece.
class SiteLog : public RunDisplay {
 public:
  int ListedSiteCount() override { return 0; }
  void ClearLog() override { lines.clear(); }
  void AppendLog(const std::string& line) override { lines.push_back(line); }
  void SetTitle(const std::string&) override {}
  void SetCommandsEnabled(bool) override {}
  void PumpEvents() override {}

  std::vector<std::string> lines;
};

// The credential store as a job sees it: every call is made on the run's thread.
class RelayedPasswordStore : public SitePasswordStore {
 public:
  RelayedPasswordStore(SitePasswordStore& store, RunThreadTasks& tasks)
      : store_(store), tasks_(tasks) {}
  void StoreSitePassword(const std::string& url, const std::string& login,
                         const std::string& password) override {
    // The job blocks here until the run's thread has made the call, so capturing the arguments by
    // reference is sound; an exception from the store is rethrown in the job.
    tasks_.Call([&] { store_.StoreSitePassword(url, login, password); });
  }
  std::optional<std::string> LookupSitePassword(const std::string& url,
                                                const std::string& login) override {
    return tasks_.Call([&] { return store_.LookupSitePassword(url, login); });
  }
  void ForgetSitePassword(const std::string& url, const std::string& login) override {
    tasks_.Call([&] { store_.ForgetSitePassword(url, login); });
  }

 private:
  SitePasswordStore& store_;
  RunThreadTasks& tasks_;
};

// The job's thread fills log, outcome and failure; the run's thread reads them after the join,
// which is why they need no lock.
struct Job {
  int slot = 0;
  SiteRecord record;
  SitePlace place;
  SiteLog log;
  std::optional<SiteOutcome> outcome;
  std::exception_ptr failure;
  std::thread thread;
};

class SitesAtOnceRun {
 public:
  SitesAtOnceRun(RunDisplay& display, JobEnvironment& jobs, SitePasswordStore& store,
                 const RunContext& context, const UnattendedOptions& options, RunTally& tally)
      : display_(display),
        jobs_(jobs),
        relayedStore_(store, tasks_),
        context_(context),
        options_(options),
        tally_(tally) {
    // Pushed in descending order because slots are taken from the back: with Jobs at 3 the vector
    // holds 2, 1, 0 and slot 0 goes first.
    for (int slot = options.Jobs - 1; slot >= 0; --slot) freeSlots_.push_back(slot);
  }

  bool Run(SitePlace place, SiteRecordReader& records) {
    std::exception_ptr runFailure;
    for (;;) {
      try {
        while (!stopping_ && !runFailure && !freeSlots_.empty()) {
          std::optional<SiteRecord> record = records.Next();
          // Leaves the inner loop only; later passes ask the reader again, so it must keep
          // returning nothing after its end.
          if (!record) break;
          Start(std::move(*record), place);
          ++place.n;
        }
      } catch (...) {
        // The list itself failed: no further site, and the failure leaves once the jobs
        // under way are over.
        runFailure = std::current_exception();
      }
      // Stopping or a list failure starts no new site, but the jobs under way still finish, since
      // their threads use this object.
      if (running_.empty()) break;
      tasks_.RunPosted(kTickEvery);
      jobs_.Tick();
    }
    if (runFailure) std::rethrow_exception(runFailure);
    return !stopping_;
  }

 private:
  void Start(SiteRecord record, const SitePlace& place) {
    // A list keeps this reference and the iterator valid while other jobs are added or erased.
    Job& job = running_.emplace_back();
    job.slot = freeSlots_.back();
    freeSlots_.pop_back();
    job.record = std::move(record);
    job.place = place;
    const auto at = std::prev(running_.end());
    try {
      job.thread = std::thread([this, &job, at] { RunJob(job, at); });
    } catch (...) {
      // Without this undo, the entry would stay in running_ with no thread to post its Finish, and
      // Run would never end.
      freeSlots_.push_back(job.slot);
      running_.erase(at);
      throw;
    }
  }

  // On the job's own thread.
  void RunJob(Job& job, std::list<Job>::iterator at) {
    try {
      const std::unique_ptr<ControlPanelSession> session = jobs_.NewSession(job.slot);
      job.outcome = BackupSiteAndPrune(job.log, *session, relayedStore_,
                                       JobContext(context_, jobs_, job.slot), job.record, job.place,
                                       options_.Keep);
    } catch (...) {
      job.failure = std::current_exception();
    }
    // The session was local to the try block, so it is already destroyed when the slot is reported
    // as ended.
    jobs_.JobEnded(job.slot);
    tasks_.Post([this, at] { Finish(at); });
  }

  // On the run's thread: shows the site's log and counts it, as the sites in turn do.
  void Finish(std::list<Job>::iterator at) {
    Job& job = *at;
    // Must come before the erase: destroying a thread that is still joinable ends the program.
    job.thread.join();
    try {
      for (const std::string& line : job.log.lines) display_.AppendLog(line);
      // Rethrown so that a failed job and a failing display share one handler, and SiteFailed runs
      // while the error is current.
      if (job.failure) std::rethrow_exception(job.failure);
      CountOutcome(tally_, *job.outcome);
    } catch (...) {
      ++tally_.Failed;
      try {
        if (context_.SiteFailed) context_.SiteFailed(job.record.URL);
      } catch (...) {
        // A posted task must not throw, so a failure of the callback becomes a stop.
        stopping_ = true;
      }
      if (!options_.KeepGoing || (options_.MustStop && options_.MustStop())) stopping_ = true;
    }
    freeSlots_.push_back(job.slot);
    running_.erase(at);
  }

  RunDisplay& display_;
  JobEnvironment& jobs_;
  RunThreadTasks tasks_;
  RelayedPasswordStore relayedStore_;
  const RunContext& context_;
  const UnattendedOptions& options_;
  RunTally& tally_;
  std::list<Job> running_;
  std::vector<int> freeSlots_;
  bool stopping_ = false;
};

}  // namespace

bool SitesAtOnce(RunDisplay& display, JobEnvironment& jobs, SitePasswordStore& store,
                 const RunContext& context, const UnattendedOptions& options, SitePlace place,
                 SiteRecordReader& records, RunTally& tally) {
  SitesAtOnceRun run(display, jobs, store, context, options, tally);
  return run.Run(place, records);
}

}  // namespace keepstow
