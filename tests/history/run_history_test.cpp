#include "history/run_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/history_error.h"
#include "history/history_reader.h"
#include "history/history_time.h"
#include "support/temp_folder.h"

namespace keepstow::history {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::sys_days;
using std::chrono::sys_seconds;
using testing::TempFolder;

// Noon UTC of each night's date keeps the local day the same in every time zone within
// eleven hours of UTC, so the test's clock means the same day wherever it runs.
constexpr sys_days kFirstNight{std::chrono::year{2026} / 12 / 1};
sys_seconds Night(int night) {
  return sys_seconds{kFirstNight + days{night - 1} + hours{12}};
}

std::string ArchiveName(const std::string& address, int night) {
  return "backup_" + address + "_" + DayText(LocalDay(Night(night))) + ".tar.gz";
}

SiteOutcome SiteRun(const std::string& address, int night, Outcome outcome,
                    std::string message = {}) {
  SiteOutcome site;
  site.address = address;
  site.login = "admin";
  site.start = Night(night);
  site.end = Night(night) + std::chrono::seconds{40};
  site.outcome = outcome;
  if (outcome != Outcome::kFailed) {
    site.archiveName = ArchiveName(address, night);
    site.size = 1000 + static_cast<std::uint64_t>(night);
    site.sha256Hex = std::string(64, 'a');
  }
  site.message = std::move(message);
  return site;
}

// A week of nightly runs over four sites, read back by the status reader after chosen
// nights: every night saved; saved then failing three nights running; found already there
// by the first recorded run; added to the list on the fifth night.
TEST(RunHistory, AWeekOfNightsReadsBackAsEachSiteStatus) {
  TempFolder folder;
  const std::vector<SiteKey> sites = {{"alpha.example", "admin"},
                                      {"beta.example", "admin"},
                                      {"gamma.example", "admin"},
                                      {"delta.example", "admin"},
                                      {"alpha.example", "other"}};  // another account
  struct Event {
    int night;
    std::size_t site;
    Outcome outcome;
    const char* message;
  };
  std::vector<Event> events;
  for (int night = 1; night <= 7; ++night) {
    events.push_back({night, 0, Outcome::kSaved, ""});
    events.push_back({night, 1, night <= 4 ? Outcome::kSaved : Outcome::kFailed,
                      night == 5   ? "timed out"
                      : night == 6 ? "refused"
                                   : "login rejected"});
    if (night == 3) events.push_back({night, 2, Outcome::kAlreadyThere, ""});
    if (night >= 5) events.push_back({night, 3, Outcome::kSaved, ""});
  }
  struct Expected {
    int night;
    std::size_t site;
    int goodNight;  // 0: none
    int failedInRow;
    const char* lastFailure;
    bool stale;
  };
  const Expected expectations[] = {
      {1, 0, 1, 0, "", false},          {1, 2, 0, 0, "", true},
      {3, 2, 3, 0, "", false},          {4, 3, 0, 0, "", true},
      {5, 1, 4, 1, "timed out", false}, {5, 3, 5, 0, "", false},
      {6, 1, 4, 2, "refused", false},   {6, 2, 3, 0, "", true},
      {7, 0, 7, 0, "", false},          {7, 1, 4, 3, "login rejected", true},
      {7, 2, 3, 0, "", true},           {7, 3, 7, 0, "", false},
      {7, 4, 0, 0, "", true},
  };

  RunHistory history(folder.Path());
  std::size_t next = 0;
  for (int night = 1; night <= 7; ++night) {
    const auto run = history.BeginRun("keepstow-run", Night(night));
    for (; next < events.size() && events[next].night == night; ++next) {
      const auto& e = events[next];
      history.RecordSite(run, SiteRun(sites[e.site].address, night, e.outcome,
                                      e.outcome == Outcome::kFailed ? e.message : ""));
    }
    HistoryReader reader(folder.Path());
    const auto statuses = reader.Status(sites, LocalDay(Night(night)), 2);
    ASSERT_EQ(statuses.size(), sites.size());
    for (const auto& x : expectations) {
      if (x.night != night) continue;
      SCOPED_TRACE("night " + std::to_string(night) + ", site " + std::to_string(x.site));
      const auto& status = statuses[x.site];
      ASSERT_EQ(status.newestGood.has_value(), x.goodNight != 0);
      if (x.goodNight != 0) {
        EXPECT_EQ(status.newestGood->day, LocalDay(Night(x.goodNight)));
        EXPECT_EQ(status.newestGood->name, ArchiveName(sites[x.site].address, x.goodNight));
        EXPECT_EQ(status.newestGood->size, 1000u + static_cast<unsigned>(x.goodNight));
        EXPECT_EQ(status.ageDays, night - x.goodNight);
      }
      EXPECT_EQ(status.failedInRow, x.failedInRow);
      EXPECT_EQ(status.lastFailure, x.lastFailure);
      EXPECT_EQ(status.stale, x.stale);
    }
  }
}

TEST(RunHistory, TheDatabaseAndItsWalFilesArePrivateFromCreation) {
  TempFolder folder;
  const mode_t previous = ::umask(0);  // the widest umask: the modes must not come from it
  {
    RunHistory history(folder.Path());
    history.RecordSite(history.BeginRun("keepstow", Night(1)),
                       SiteRun("alpha.example", 1, Outcome::kSaved));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::string path = history.Path() + suffix;
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
  }
  ::umask(previous);
  // One left readable by others (copied in by hand, say) is made private on the next open.
  const std::string path = folder.File("keepstow-history.sqlite");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  RunHistory reopened(folder.Path());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A write transaction held open by another connection, as a run inside its site's commit.
class OpenWrite {
 public:
  explicit OpenWrite(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    Exec("BEGIN IMMEDIATE");
    Exec(
        "INSERT INTO site_runs(run_id, program, address, login, day, start_time, end_time, "
        "outcome) SELECT id, program, 'alpha.example', 'admin', '2026-12-02', '', '', 'failed' "
        "FROM runs");
  }
  ~OpenWrite() {
    Exec("ROLLBACK");
    sqlite3_close(db_);
  }
  void Exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), 0); }

 private:
  sqlite3* db_ = nullptr;
};

TEST(RunHistory, AReaderReadsCommittedRunsWhileAWriterWrites) {
  TempFolder folder;
  RunHistory history(folder.Path());
  const auto run = history.BeginRun("keepstow-run", Night(1));
  history.RecordSite(run, SiteRun("alpha.example", 1, Outcome::kSaved));
  const std::vector<SiteKey> alpha = {{"alpha.example", "admin"}};

  HistoryReader reader(folder.Path());
  {
    OpenWrite writing(history.Path());
    const auto statuses = reader.Status(alpha, LocalDay(Night(2)), 2);
    ASSERT_TRUE(statuses[0].newestGood.has_value());
    EXPECT_EQ(statuses[0].failedInRow, 0);  // the uncommitted failure is not seen
  }
  // The open reader does not stand in the writer's way, and sees what it commits.
  history.RecordSite(run, SiteRun("alpha.example", 2, Outcome::kFailed, "refused"));
  EXPECT_EQ(reader.Status(alpha, LocalDay(Night(2)), 2)[0].lastFailure, "refused");
}

TEST(RunHistory, NoPasswordReachesTheFile) {
  TempFolder folder;
  const std::string login = "login-marker-7f3a";
  const std::string password = "password-marker-c91e";  // given to nothing below
  {
    RunHistory history(folder.Path());
    auto site = SiteRun("alpha.example", 1, Outcome::kFailed, "Неверный пароль");
    site.login = login;
    history.RecordSite(history.BeginRun("keepstow-run", Night(1)), site);
  }
  std::string bytes;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    bytes += folder.Read(entry.path().filename().string());
  }
  EXPECT_NE(bytes.find(login), std::string::npos);  // the bytes searched are the real ones
  EXPECT_NE(bytes.find("Неверный пароль"), std::string::npos);  // stored as UTF-8
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_EQ(bytes.find("password-marker"), std::string::npos);

  // With the writer gone (its -wal and -shm removed) the read-only reader still reads.
  HistoryReader reader(folder.Path());
  EXPECT_EQ(reader.Status({{"alpha.example", login}}, LocalDay(Night(1)), 2)[0].lastFailure,
            "Неверный пароль");
}

TEST(RunHistory, FailuresNameTheDatabaseFile) {
  TempFolder folder;
  const std::string missing = folder.Path() + "gone/";
  try {
    RunHistory history(missing);
    FAIL() << "opened a history in a missing folder";
  } catch (const HistoryError& e) {
    EXPECT_NE(std::string(e.what()).find(missing + "keepstow-history.sqlite"), std::string::npos)
        << e.what();
  }

  // A history from a newer version is refused by both sides, not rewritten.
  { RunHistory history(folder.Path()); }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(folder.File("keepstow-history.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_THROW(RunHistory{folder.Path()}, HistoryError);
  EXPECT_THROW(HistoryReader{folder.Path()}, HistoryError);

  // A run id that was never begun is an error, not a record of nothing.
  TempFolder other;
  RunHistory history(other.Path());
  EXPECT_THROW(history.RecordSite(42, SiteRun("alpha.example", 1, Outcome::kSaved)), HistoryError);
}

TEST(HistoryReader, AFolderWithoutHistoryHasEverySiteStale) {
  TempFolder folder;
  HistoryReader reader(folder.Path());
  const auto statuses = reader.Status({{"alpha.example", "admin"}}, LocalDay(Night(1)), 2);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_FALSE(statuses[0].newestGood.has_value());
  EXPECT_TRUE(statuses[0].stale);
  EXPECT_FALSE(folder.Has("keepstow-history.sqlite"));  // reading created nothing
}

}  // namespace
}  // namespace keepstow::history
