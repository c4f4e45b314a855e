/*
 * Checks the history database from its writing side: what a run records must read back unchanged,
 * in the right order and under the right site. Most tests write through RunHistory (BeginRun gives
 * the id that RecordSite needs) and read through a HistoryReader opened afterwards. RawDatabase
 * goes around both to look at the file itself or to change it. The later tests cover the file's
 * modes, refused versions and the update of an older schema, which has to happen completely or not
 * at all.
 */
#include "history/run_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/calendar_day.h"
#include "history/history_error.h"
#include "history/history_reader.h"
#include "history/history_time.h"
#include "history_entries.h"
#include "support/temp_folder.h"

namespace keepstow::history {
namespace {

using fixtures::ArchiveName;
using fixtures::Night;
using fixtures::RawDatabase;
using fixtures::SiteOn;
using keepstow::testing::TempFolder;

// Returning true asks for the next entry, so the read goes on to the site's oldest one. The result
// is newest first.
std::vector<SiteRun> AllRunsOf(HistoryReader& reader, const SiteKey& site) {
  std::vector<SiteRun> runs;
  reader.ForEachRunOf(site, [&](const SiteRun& run) {
    runs.push_back(run);
    return true;
  });
  return runs;
}

// The run's id and program come as separate arguments because a SiteOutcome does not carry them;
// the history adds them from the run.
void ExpectWritten(const SiteRun& read, const SiteOutcome& written, std::int64_t runId,
                   const std::string& program) {
  EXPECT_EQ(read.runId, runId);
  EXPECT_EQ(read.address, written.address);
  EXPECT_EQ(read.login, written.login);
  // The day is not part of what was written. It is derived from the start time, as the local date.
  EXPECT_EQ(read.day, LocalDay(written.start));
  EXPECT_EQ(read.start, written.start);
  EXPECT_EQ(read.end, written.end);
  EXPECT_EQ(read.outcome, written.outcome);
  EXPECT_EQ(read.archiveName, written.archiveName);
  // A SiteOutcome's size is always a number, so the archive's name decides whether there is one: a
  // failure without a name reads back with no size, while a named archive of 0 bytes reads back as
  // 0.
  EXPECT_EQ(read.size, written.archiveName.empty() ? std::nullopt
                                                   : std::optional<std::uint64_t>(written.size));
  EXPECT_EQ(read.sha256Hex, written.sha256Hex);
  EXPECT_EQ(read.message, written.message);
  EXPECT_EQ(read.warning, written.warning);
  EXPECT_EQ(read.program, program);
}

// Two runs share one site, so the entries must keep the id and program of the run that recorded
// them, not those of the newest run.
TEST(RunHistory, EverythingARunTellsReadsBackAsItWasWritten) {
  TempFolder folder;
  auto saved = SiteOn("alpha.example", 1, Outcome::kSaved);
  // Two warnings in one text: the line break between them has to survive.
  saved.warning = "Внимание: архив сайта alpha.example меньше прежнего\nВнимание: второй";
  auto found = SiteOn("alpha.example", 2, Outcome::kAlreadyThere);
  found.size = 0;  // an empty archive is still a size, not none
  const auto failed = SiteOn("alpha.example", 3, Outcome::kFailed, "Неверный пароль");
  RunHistory history(folder.Path());
  const auto first = history.BeginRun("keepstow", Night(1));
  history.RecordSite(first, saved);
  const auto second = history.BeginRun("keepstow-run", Night(2));
  history.RecordSite(second, found);
  history.RecordSite(second, failed);

  // The writer is still open here, so the reader must find its committed entries without waiting
  // for it to close.
  HistoryReader reader(folder.Path());
  EXPECT_TRUE(reader.Exists());
  const auto runs = AllRunsOf(reader, {"alpha.example", "admin"});
  ASSERT_EQ(runs.size(), 3u);
  ExpectWritten(runs[0], failed, second, "keepstow-run");
  ExpectWritten(runs[1], found, second, "keepstow-run");
  ExpectWritten(runs[2], saved, first, "keepstow");
  // Ids grow in the order of recording, even across runs.
  EXPECT_GT(runs[0].id, runs[1].id);
  EXPECT_GT(runs[1].id, runs[2].id);
  EXPECT_EQ(reader.SkippedEntries(), 0);
}

// A week of nightly runs over four sites, each read newest first until its first good
// archive, as a status reads it, after chosen nights: every night saved; saved then failing
// three nights running; found already there by the first recorded run; added to the list on
// the fifth night; and another account of the first site, never run.
TEST(RunHistory, AWeekOfNightsReadsNewestFirstUntilTheFirstGoodArchive) {
  TempFolder folder;
  // Events and expectations refer to these sites by their index. The last one shares its address
  // with the first and differs only in the login, so a read that ignored the login would find
  // archives for it.
  const std::vector<SiteKey> sites = {{"alpha.example", "admin"},
                                      {"beta.example", "admin"},
                                      {"gamma.example", "admin"},
                                      {"delta.example", "admin"},
                                      {"alpha.example", "other"}};
  struct Event {
    int night;
    std::size_t site;
    Outcome outcome;
    const char* message;
  };
  // Built night by night, because the loop that records them takes them in order and never goes
  // back.
  std::vector<Event> events;
  for (int night = 1; night <= 7; ++night) {
    events.push_back({night, 0, Outcome::kSaved, ""});
    // The saved nights 1 to 4 also get a message here, "login rejected"; it is dropped when the
    // event is recorded.
    events.push_back({night, 1, night <= 4 ? Outcome::kSaved : Outcome::kFailed,
                      night == 5   ? "timed out"
                      : night == 6 ? "refused"
                                   : "login rejected"});
    if (night == 3) events.push_back({night, 2, Outcome::kAlreadyThere, ""});
    if (night >= 5) events.push_back({night, 3, Outcome::kSaved, ""});
  }
  // What a read must find right after that night. For site 1 after night 6: nights 6 and 5 failed
  // and night 4 was saved, so goodNight is 4, failedBefore is 2 and the newest failure is night
  // 6's "refused".
  struct Expected {
    int night;
    std::size_t site;
    int goodNight;  // 0: none
    int failedBefore;
    const char* newestFailure;
  };
  const Expected expectations[] = {
      {1, 0, 1, 0, ""},          {1, 2, 0, 0, ""},
      {3, 2, 3, 0, ""},          {4, 3, 0, 0, ""},
      {5, 1, 4, 1, "timed out"}, {5, 3, 5, 0, ""},
      {6, 1, 4, 2, "refused"},   {6, 2, 3, 0, ""},
      {7, 0, 7, 0, ""},          {7, 1, 4, 3, "login rejected"},
      {7, 2, 3, 0, ""},          {7, 3, 7, 0, ""},
      {7, 4, 0, 0, ""},
  };

  RunHistory history(folder.Path());
  // Kept across the nights: each night's run goes on from where the one before stopped.
  std::size_t next = 0;
  for (int night = 1; night <= 7; ++night) {
    const auto run = history.BeginRun("keepstow-run", Night(night));
    for (; next < events.size() && events[next].night == night; ++next) {
      const auto& e = events[next];
      history.RecordSite(run, SiteOn(sites[e.site].address, night, e.outcome,
                                     e.outcome == Outcome::kFailed ? e.message : ""));
    }
    // Opened anew each night, after that night's commits, because a reader goes on seeing the
    // history as of the moment it began.
    HistoryReader reader(folder.Path());
    for (const auto& x : expectations) {
      if (x.night != night) continue;
      SCOPED_TRACE("night " + std::to_string(night) + ", site " + std::to_string(x.site));
      std::optional<SiteRun> good;
      int failedBefore = 0;
      std::string newestFailure;
      reader.ForEachRunOf(sites[x.site], [&](const SiteRun& run) {
        EXPECT_EQ(run.address, sites[x.site].address);
        EXPECT_EQ(run.login, sites[x.site].login);
        // An archive found already there is as good as a saved one. Returning false ends the read,
        // so older entries cannot replace it.
        if (run.outcome != Outcome::kFailed) {
          good = run;
          return false;
        }
        // Entries come newest first, so the first failure met is the newest one.
        if (failedBefore++ == 0) newestFailure = run.message;
        return true;
      });
      ASSERT_EQ(good.has_value(), x.goodNight != 0);
      if (good) {
        EXPECT_EQ(good->day, LocalDay(Night(x.goodNight)));
        EXPECT_EQ(good->archiveName, ArchiveName(sites[x.site].address, x.goodNight));
        // SiteOn makes the size 1000 plus the night, so a wrong night's entry would show here too.
        EXPECT_EQ(good->size, 1000u + static_cast<unsigned>(x.goodNight));
      }
      EXPECT_EQ(failedBefore, x.failedBefore);
      EXPECT_EQ(newestFailure, x.newestFailure);
    }
  }
}

// SQLite removes the -wal and -shm files when the last connection closes properly, so their modes
// are checked while the writer is still open.
TEST(RunHistory, TheDatabaseAndItsWalFilesArePrivateFromCreation) {
  TempFolder folder;
  const mode_t previous = ::umask(0);  // the widest umask: the modes must not come from it
  {
    RunHistory history(folder.Path());
    history.RecordSite(history.BeginRun("keepstow", Night(1)),
                       SiteOn("alpha.example", 1, Outcome::kSaved));
    // The empty suffix stands for the database file itself.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::string path = history.Path() + suffix;
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
      // The mask leaves just the permission bits; st_mode holds the file's type as well.
      EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
  }
  ::umask(previous);
  // One left readable by others (copied in by hand, say) is made private on the next open.
  const std::string path = folder.File("keepstow-history.sqlite");
  // The first writer has closed by now, so the wider mode can only be narrowed by the open that
  // follows.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  RunHistory reopened(folder.Path());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The login is the counterpart of the password: it is recorded and must be found, which shows that
// the search would have found a stored marker.
TEST(RunHistory, NoPasswordReachesTheFile) {
  TempFolder folder;
  const std::string login = "login-marker-7f3a";
  const std::string password = "password-marker-c91e";  // given to nothing below
  {
    RunHistory history(folder.Path());
    auto site = SiteOn("alpha.example", 1, Outcome::kFailed, "Неверный пароль");
    site.login = login;
    history.RecordSite(history.BeginRun("keepstow-run", Night(1)), site);
  }
  std::string bytes;
  // Every file in the folder is read, not just the database, so a journal left behind would be
  // searched too.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    bytes += folder.Read(entry.path().filename().string());
  }
  EXPECT_NE(bytes.find(login), std::string::npos);  // the bytes searched are the real ones
  EXPECT_NE(bytes.find("Неверный пароль"), std::string::npos);  // stored as UTF-8
  EXPECT_EQ(bytes.find(password), std::string::npos);
  // The shorter text would also catch a password stored with its end cut off.
  EXPECT_EQ(bytes.find("password-marker"), std::string::npos);

  // With the writer gone (its -wal and -shm removed) the read-only reader still reads.
  HistoryReader reader(folder.Path());
  const auto runs = AllRunsOf(reader, {"alpha.example", login});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].message, "Неверный пароль");
}

// An error has to say which file it is about. Here the folder itself is missing, so the database
// cannot be created, and the message must still hold the full path.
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

  // A history from a newer version, or of a version none wrote, is refused by both sides,
  // not rewritten.
  { RunHistory history(folder.Path()); }
  // One version above the current 4 and one below zero.
  for (const char* version : {"99", "-3"}) {
    SCOPED_TRACE(version);
    // This connection is a temporary and closes at the end of the statement, before the writer and
    // the reader try the file.
    RawDatabase(folder.File("keepstow-history.sqlite"))
        .Exec(std::string("PRAGMA user_version = ") + version);
    EXPECT_THROW(RunHistory{folder.Path()}, HistoryError);
    EXPECT_THROW(HistoryReader{folder.Path()}, HistoryError);
    // Read past both classes, since neither opens the file any more: the version must still be the
    // one set above.
    EXPECT_EQ(RawDatabase(folder.File("keepstow-history.sqlite")).Value("PRAGMA user_version"),
              version);
  }

  // A run id that was never begun is an error, not a record of nothing.
  TempFolder other;
  // A new folder, because the history in the first one is refused from here on. It holds no run at
  // all, so 42 cannot be a valid id.
  RunHistory history(other.Path());
  EXPECT_THROW(history.RecordSite(42, SiteOn("alpha.example", 1, Outcome::kSaved)), HistoryError);
}

// The tables as the first version of the program made them, with one night in them.
void WriteVersion1History(const TempFolder& folder) {
  // This schema has no warning or tries column, no index by archive name and no remote_copies
  // table. It is written out as SQL so that it stays the same when the current schema changes.
  RawDatabase db(folder.File("keepstow-history.sqlite"));
  db.Exec(R"sql(
    CREATE TABLE runs(id INTEGER PRIMARY KEY, program TEXT NOT NULL, start_time TEXT NOT NULL);
    CREATE TABLE site_runs(
      id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs(id),
      program TEXT NOT NULL, address TEXT NOT NULL, login TEXT NOT NULL, day TEXT NOT NULL,
      start_time TEXT NOT NULL, end_time TEXT NOT NULL,
      outcome TEXT NOT NULL CHECK(outcome IN ('saved', 'already there', 'failed')),
      archive_name TEXT, size INTEGER, sha256 TEXT, message TEXT);
    CREATE INDEX site_runs_by_site ON site_runs(address, login, id);
    INSERT INTO runs VALUES(1, 'keepstow-run', '2026-12-01T12:00:00Z');
    INSERT INTO site_runs VALUES(1, 1, 'keepstow-run', 'alpha.example', 'admin', '2026-12-01',
      '2026-12-01T12:00:00Z', '2026-12-01T12:00:40Z', 'saved',
      'backup_alpha.example_2026.12.01.tar.gz', 1001, 'aaaa', NULL);
    PRAGMA user_version = 1;
  )sql");
}

// The reader comes first and must cope with the missing columns without adding them; only opening
// a writer updates the file.
TEST(RunHistory, AVersion1HistoryIsReadAsItIsAndBroughtUpToDateByTheWriter) {
  TempFolder folder;
  WriteVersion1History(folder);
  const SiteKey alpha{"alpha.example", "admin"};
  const std::string archive = "backup_alpha.example_2026.12.01.tar.gz";
  {
    HistoryReader reader(folder.Path());
    const auto runs = AllRunsOf(reader, alpha);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].archiveName, archive);
    EXPECT_EQ(runs[0].warning, "");
    // Looking up by archive name has to work before the index for it exists.
    EXPECT_EQ(reader.RunsNaming(archive).size(), 1u);
  }
  EXPECT_EQ(RawDatabase(folder.File("keepstow-history.sqlite")).Value("PRAGMA user_version"),
            "1");  // reading changed nothing

  {
    // Opening is what updates the schema. The entry recorded next uses two columns that version 1
    // did not have.
    RunHistory history(folder.Path());
    auto site = SiteOn("alpha.example", 2, Outcome::kSaved);
    site.warning = "Внимание: архив меньше прежнего";
    site.tries = 3;
    history.RecordSite(history.BeginRun("keepstow-run", Night(2)), site);
  }
  RawDatabase db(folder.File("keepstow-history.sqlite"));
  // The current schema version: raising it in the program means raising it here.
  EXPECT_EQ(db.Value("PRAGMA user_version"), "4");
  // An index's row in sqlite_schema names its table in tbl_name. The brackets in the pattern pick
  // the index on archive_name alone; the table's own definition mentions the column too, but not
  // in brackets of its own.
  EXPECT_EQ(db.Value("SELECT name FROM sqlite_schema WHERE tbl_name = 'site_runs' AND "
                     "sql LIKE '%(archive_name)%'"),
            "site_runs_by_archive");
  EXPECT_EQ(db.Value("SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                     "name = 'remote_copies'"),
            "remote_copies");
  HistoryReader reader(folder.Path());
  const auto runs = AllRunsOf(reader, alpha);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].warning, "Внимание: архив меньше прежнего");
  EXPECT_EQ(runs[0].tries, 3);
  EXPECT_EQ(runs[1].archiveName, archive);  // the old entry kept as it was
  EXPECT_EQ(runs[1].warning, "");
  // A count that was never recorded reads as none, not as 0 or 1.
  EXPECT_EQ(runs[1].tries, std::nullopt) << "nobody counted the tries of the old entry";
}

// A version-1 file where someone has already made an index of the new index's name (in the
// sqlite3 shell, say): the update cannot finish, and leaves nothing half done.
TEST(RunHistory, AnUpdateThatCannotFinishLeavesTheHistoryAsItWas) {
  TempFolder folder;
  WriteVersion1History(folder);
  // The index has the right name but the wrong column. SQLite allows a name only once, so creating
  // the real index fails.
  RawDatabase(folder.File("keepstow-history.sqlite"))
      .Exec("CREATE INDEX site_runs_by_archive ON site_runs(day)");
  EXPECT_THROW(RunHistory{folder.Path()}, HistoryError);

  RawDatabase db(folder.File("keepstow-history.sqlite"));
  // Version and columns are checked separately: an update that was not rolled back as a whole
  // could leave the old version number beside a new column.
  EXPECT_EQ(db.Value("PRAGMA user_version"), "1");
  EXPECT_EQ(db.Value("SELECT count(*) FROM pragma_table_info('site_runs') WHERE name = 'warning'"),
            "0");
  // The refusal concerns the writer alone: the old entry can still be read.
  HistoryReader reader(folder.Path());
  EXPECT_EQ(AllRunsOf(reader, {"alpha.example", "admin"}).size(), 1u);
}

}  // namespace
}  // namespace keepstow::history
