// The engine with one job and with several, going on past failures or not, over the demo
// panel with an account for each site: what may start when, and which thread asks the store.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/win1251.h"
#include "folder/archive_names.h"
#include "folder/folder_lock.h"
#include "run/run_engine.h"
#include "support/demo_panel_process.h"
#include "support/failure_of.h"
#include "support/memory_password_store.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using namespace std::chrono;
using testing::SiteLine;

// More sites than the three jobs of the widest plan, so that 4 and 5 are still waiting when the
// first one ends; the tests of a failure and of a stop count on it.
constexpr int kSites = 5;
const std::string kDate = "2026.12.16";

std::string Login(int n) {
  return "s" + std::to_string(n);
}

std::string ArchiveOf(int n) {
  return BackupFileName("127.0.0.1", kDate, Login(n));
}

// Answers from memory and notes the thread each question came on.
class ThreadNotingStore : public testing::MemoryPasswordStore {
 public:
  // The mutex covers the note alone, not the answer, so a case fills the store's entries before
  // its run begins.
  std::optional<Win1251Text> LookupSitePassword(const Win1251Text& url,
                                                const Win1251Text& login) override {
    {
      const std::lock_guard lock(mutex_);
      threads_.push_back(std::this_thread::get_id());
    }
    return MemoryPasswordStore::LookupSitePassword(url, login);
  }
  std::vector<std::thread::id> Threads() {
    const std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread::id> threads_;
};

// What the jobs told, by the sites' lines, and hooks a case uses to hold a site back or to
// stop the run at a set point.
class JobEvents : public RunEvents {
 public:
  std::function<void(const RunSite&)> onStarted;
  std::function<void(const RunSite&)> onSaved;
  std::function<void()> onReceived;

  void SiteStarted(const RunSite& site) override {
    // Noted before the hook is called, so a site held back in onStarted already counts as started.
    // The hook runs with the mutex released: AwaitEnded takes the same one and would otherwise
    // deadlock.
    Note(started_, site.site.line);
    if (onStarted) onStarted(site);
  }
  void SiteConnecting(const RunSite&) override {
    const std::lock_guard lock(mutex_);
    connectingThreads_.push_back(std::this_thread::get_id());
  }
  void Received(int, std::size_t) override {
    if (onReceived) onReceived();
  }
  void SiteSaved(const RunSite& site, const SiteArchive&) override {
    // Noted first here too, so whatever onSaved sets off finds this site among the saved ones.
    Note(saved_, site.site.line);
    if (onSaved) onSaved(site);
  }
  void SiteFailed(const RunSite& site, const std::string& message,
                  const std::exception_ptr&) override {
    const std::lock_guard lock(mutex_);
    failed_[site.site.line] = message;
  }
  // The set changes under the mutex before the wake-up, so a job in AwaitEnded either sees the
  // site there when it checks or is woken to check again.
  void SiteEnded(const RunSite& site) noexcept override {
    Note(ended_, site.site.line);
    changed_.notify_all();
  }

  // Holds the calling job until site n is over; false if it never is.
  bool AwaitEnded(int n) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so a site that ended earlier lets the caller
    // through at once. The time limit turns a run that hangs into a failed test.
    return changed_.wait_for(lock, seconds(30), [&] { return ended_.contains(n); });
  }

  std::set<int> Started() { return Copy(started_); }
  std::set<int> Saved() { return Copy(saved_); }
  std::map<int, std::string> Failed() {
    const std::lock_guard lock(mutex_);
    return failed_;
  }
  std::vector<std::thread::id> ConnectingThreads() {
    const std::lock_guard lock(mutex_);
    return connectingThreads_;
  }

 private:
  void Note(std::set<int>& sites, int n) {
    const std::lock_guard lock(mutex_);
    sites.insert(n);
  }
  // Takes a reference to the member, which is read only once the lock is held; callers get a copy
  // that later events cannot change.
  std::set<int> Copy(const std::set<int>& sites) {
    const std::lock_guard lock(mutex_);
    return sites;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> started_, saved_, ended_;
  std::map<int, std::string> failed_;
  std::vector<std::thread::id> connectingThreads_;
};

struct JobPlan {
  int jobs;
  bool keepGoing;
};
// One job and three, each both stopping at a failure and going on past it; each test below goes
// through the four in turn.
const JobPlan kPlans[] = {{1, false}, {1, true}, {3, false}, {3, true}};

// One demo panel with an account for each site; each case runs in a folder of its own.
class RunEngineJobs : public ::testing::Test {
 protected:
  RunEngineJobs() {
    std::vector<std::string> args;
    // Gives the panel the accounts s1 with p1 to s5 with p5, the same pairs that Case::Know puts
    // in the store; the two must change together.
    for (int n = 1; n <= kSites; ++n) {
      args.insert(args.end(), {"--account", Login(n) + ":p" + std::to_string(n)});
    }
    panel_ = std::make_unique<testing::DemoPanelProcess>(KEEPSTOW_DEMO_PANEL_PATH, args);
  }

  // A fatal assertion has to stand in a function returning void, so the check is here and not in
  // the constructor; when it fails, the test's body is skipped.
  void SetUp() override { ASSERT_NE(panel_->Port(), 0) << panel_->FirstLine(); }

  // A case's run: the list's lines carry no passwords, the store holds those of `known`.
  struct Case {
    explicit Case(const JobPlan& jobPlan) {
      plan.folder = folder.Path();
      plan.jobs = jobPlan.jobs;
      plan.keepGoing = jobPlan.keepGoing;
      // Fixed to the day in kDate, from which ArchiveOf builds the names it expects.
      plan.today = [] { return year_month_day{year(2026), month(12), day(16)}; };
      std::string list;
      // With the password column empty, a site can get its password only by asking the store.
      for (int n = 1; n <= kSites; ++n) list += SiteLine("127.0.0.1", Login(n), "");
      folder.Write("sites.ini", list);
    }
    void Know(int n) { store.entries[{"127.0.0.1", Login(n)}] = "p" + std::to_string(n); }
    // The other sites wait to start until the first one is over.
    void HoldOthersUntilTheFirstEnds() {
      // The hook keeps a pointer to this Case, which therefore must not be moved or copied
      // afterwards. Site 1 passes straight through; with a single job it is over before site 2
      // starts, so nobody waits.
      events.onStarted = [this](const RunSite& site) {
        if (site.site.line != 1 && !events.AwaitEnded(1))
          throw std::runtime_error("site 1 never ended");
      };
    }
    // What the run left in the folder besides the list and its lock.
    std::set<std::string> Files() const {
      // The lock is compared as a whole path, since LockFilePath gives one, and the list by its
      // bare name.
      const std::filesystem::path lock = FolderLock::LockFilePath(folder.Path());
      std::set<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        if (entry.path().filename() != "sites.ini" && entry.path() != lock) {
          names.insert(entry.path().filename());
        }
      }
      return names;
    }

    testing::TempFolder folder;
    RunPlan plan;
    ThreadNotingStore store;
    JobEvents events;
    std::stop_source stop;
  };

  // Blocks until the run is over, and the store is answered on this calling thread meanwhile. The
  // settings are captured by value, so each job makes its session from the same port and time
  // limit.
  RunTally Run(Case& c) {
    const SessionFactory sessions =
        [settings = SessionSettings{static_cast<std::uint16_t>(panel_->Port()), seconds(20)}](
            std::stop_token) { return std::make_unique<ControlPanelSession>(settings); };
    return RunBackupsAnsweringStore(c.plan, sessions, c.store, c.events, c.stop.get_token());
  }

  std::unique_ptr<testing::DemoPanelProcess> panel_;
};

std::string Traced(const JobPlan& plan) {
  return "jobs " + std::to_string(plan.jobs) + (plan.keepGoing ? ", keep going" : "");
}

TEST_F(RunEngineJobs, TheStoreIsAskedFromTheJobsAndAnsweredOnTheRunsOwnThread) {
  for (const JobPlan& jobPlan : kPlans) {
    SCOPED_TRACE(Traced(jobPlan));
    Case c(jobPlan);
    for (int n = 1; n <= kSites; ++n) c.Know(n);
    const RunTally tally = Run(c);
    EXPECT_EQ(tally.Saved, kSites);
    EXPECT_TRUE(tally.Completed());
    for (int n = 1; n <= kSites; ++n) EXPECT_TRUE(c.folder.Has(ArchiveOf(n))) << n;

    const std::vector<std::thread::id> asked = c.store.Threads();
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(kSites));
    // The jobs need the passwords, yet each of the five questions must reach the store on the
    // thread that called Run.
    for (const std::thread::id thread : asked) EXPECT_EQ(thread, std::this_thread::get_id());
    const std::vector<std::thread::id> jobs = c.events.ConnectingThreads();
    EXPECT_EQ(jobs.size(), static_cast<std::size_t>(kSites));
    // The counterpart of the check above: connecting is work for the jobs' own threads, even when
    // there is just one job.
    for (const std::thread::id thread : jobs) EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST_F(RunEngineJobs, ARepeatedArchiveNameIsRefusedBeforeAnythingIsFetched) {
  for (const JobPlan& jobPlan : kPlans) {
    SCOPED_TRACE(Traced(jobPlan));
    Case c(jobPlan);
    // Another account stands between the two equal lines, so the message has to give their places
    // in the list, 1 and 3.
    c.folder.Write("sites.ini", SiteLine("127.0.0.1", Login(1), "p1") +
                                    SiteLine("127.0.0.1", Login(2), "p2") +
                                    SiteLine("127.0.0.1", Login(1), "p1"));
    EXPECT_EQ(testing::FailureOf([&] { Run(c); }),
              Win1251FromUtf8("Сайт 127.0.0.1 с логином s1 записан дважды: в строках 1 и 3 "
                              "файла sites.ini")
                  .Bytes());
    EXPECT_TRUE(c.events.Started().empty());
    EXPECT_TRUE(c.Files().empty());
  }
}

TEST_F(RunEngineJobs, AFailureStopsNewStartsUnlessTheRunKeepsGoing) {
  const std::string noPassword =
      Win1251FromUtf8("Для сайта 127.0.0.1 с логином s1 не сохранён пароль").Bytes();
  for (const JobPlan& jobPlan : kPlans) {
    SCOPED_TRACE(Traced(jobPlan));
    Case c(jobPlan);
    for (int n = 2; n <= kSites; ++n) c.Know(n);  // the first site fails at once
    // Without the hold a quick job could finish site 2 and take site 4 before the first site's
    // failure is known, and the bounds below would not hold.
    c.HoldOthersUntilTheFirstEnds();
    const RunTally tally = Run(c);
    EXPECT_EQ(c.events.Failed(), (std::map<int, std::string>{{1, noPassword}}));
    EXPECT_EQ(tally.Failed, 1);
    const std::set<int> started = c.events.Started();
    if (jobPlan.keepGoing) {
      EXPECT_EQ(c.events.Saved(), (std::set<int>{2, 3, 4, 5})) << "every site is tried";
      EXPECT_TRUE(tally.Completed());
      continue;
    }
    // Those already taken by the other jobs finish; no site after them starts.
    EXPECT_TRUE(tally.Halted);
    // At most, not exactly: with three jobs, one of them may not have taken its site yet when the
    // first one fails.
    EXPECT_LE(started.size(), static_cast<std::size_t>(jobPlan.jobs));
    EXPECT_FALSE(started.contains(4) || started.contains(5));
    std::set<int> savedOnes = started;
    savedOnes.erase(1);
    EXPECT_EQ(c.events.Saved(), savedOnes);
    EXPECT_EQ(tally.Saved, static_cast<int>(savedOnes.size()));
    // The four sites besides the failed one are either saved or never started: 0 + 4 with one job,
    // 2 + 2 when three jobs had each taken a site.
    EXPECT_EQ(tally.Saved + tally.NeverStarted, kSites - 1);
  }
}

TEST_F(RunEngineJobs, AStopStartsNoFurtherSiteAndBreaksOffThoseUnderWay) {
  for (const JobPlan& jobPlan : kPlans) {
    SCOPED_TRACE(Traced(jobPlan));
    Case c(jobPlan);
    for (int n = 1; n <= kSites; ++n) c.Know(n);
    c.HoldOthersUntilTheFirstEnds();
    // Called before site 1 is told as ended, so the stop is already requested when the sites held
    // back go on.
    c.events.onSaved = [&c](const RunSite& site) {
      if (site.site.line == 1) c.stop.request_stop();
    };
    // As a session does whose waits the stop breaks off.
    c.events.onReceived = [&c] {
      // Site 1's bytes all came before the stop and pass; a later site is broken off by its first
      // bytes.
      if (c.stop.stop_requested()) throw RunStopped();
    };
    const RunTally tally = Run(c);
    EXPECT_TRUE(tally.Stopped);
    EXPECT_FALSE(tally.Completed());
    EXPECT_EQ(tally.Saved, 1);
    EXPECT_EQ(tally.Failed, 0);
    // Sites broken off half-way count here as well, although SiteStarted was told of them, so the
    // number is four under each plan.
    EXPECT_EQ(tally.NeverStarted, kSites - 1);
    EXPECT_TRUE(c.events.Failed().empty()) << "a stop is no failure";
    const std::set<int> started = c.events.Started();
    EXPECT_FALSE(started.contains(4) || started.contains(5));
    std::set<std::string> archives;
    for (const std::string& name : c.Files()) {
      EXPECT_FALSE(name.ends_with(".part")) << name;
      if (name.starts_with("backup_")) archives.insert(name);
    }
    // Only the first site's archive and its checksum file may be there: the sites broken off leave
    // neither a finished archive nor a part.
    EXPECT_EQ(archives, (std::set<std::string>{ArchiveOf(1), ArchiveOf(1) + ".sha256"}));
  }
}

}  // namespace
}  // namespace keepstow
