#include "history/history_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/history_error.h"
#include "history/run_history.h"
#include "history_entries.h"
#include "support/temp_folder.h"

namespace keepstow::history {
namespace {

using fixtures::Night;
using fixtures::RawDatabase;
using fixtures::SiteOn;
using keepstow::testing::TempFolder;

const SiteKey kAlpha{"alpha.example", "admin"};
const SiteKey kBeta{"beta.example", "admin"};

// The nights of the site's entries as the reader gives them, newest first.
std::vector<std::string> NamesOf(HistoryReader& reader, const SiteKey& site) {
  std::vector<std::string> names;
  reader.ForEachRunOf(site, [&](const SiteRun& run) {
    names.push_back(run.outcome == Outcome::kFailed ? "failed: " + run.message : run.archiveName);
    return true;
  });
  return names;
}

TEST(HistoryReader, AFolderWithoutHistoryReadsAsEmptyAndIsLeftAsItWas) {
  TempFolder folder;
  {
    HistoryReader reader(folder.Path());
    EXPECT_FALSE(reader.Exists());
    EXPECT_TRUE(NamesOf(reader, kAlpha).empty());
    EXPECT_TRUE(reader.RunsNaming("backup_alpha.example_2026.12.01.tar.gz").empty());
  }
  EXPECT_FALSE(folder.Has("keepstow-history.sqlite"));  // reading created nothing

  // A file no run has written to yet (a writer stopped before its first commit).
  folder.Write("keepstow-history.sqlite", "");
  HistoryReader reader(folder.Path());
  EXPECT_FALSE(reader.Exists());
  EXPECT_TRUE(NamesOf(reader, kAlpha).empty());
}

// A write transaction held open by another connection, as a run inside its site's commit.
class OpenWrite {
 public:
  explicit OpenWrite(const std::string& path) : db_(path) {
    db_.Exec("BEGIN IMMEDIATE");
    db_.Exec(
        "INSERT INTO site_runs(run_id, program, address, login, day, start_time, end_time, "
        "outcome) SELECT id, program, 'alpha.example', 'admin', '2026-12-09', "
        "'2026-12-09T12:00:00Z', '2026-12-09T12:00:40Z', 'failed' FROM runs");
  }
  ~OpenWrite() { db_.Exec("ROLLBACK"); }

 private:
  RawDatabase db_;
};

TEST(HistoryReader, OneReaderSeesEverySiteAsOfOneCommittedMoment) {
  TempFolder folder;
  RunHistory history(folder.Path());
  const auto run = history.BeginRun("keepstow-run", Night(1));
  history.RecordSite(run, SiteOn("alpha.example", 1, Outcome::kSaved));

  HistoryReader reader(folder.Path());
  // Committed after the reader began, before its first read.
  history.RecordSite(run, SiteOn("beta.example", 1, Outcome::kSaved));
  {
    const OpenWrite writing(history.Path());
    EXPECT_EQ(NamesOf(reader, kAlpha).size(), 1u);  // the uncommitted failure is not seen
  }
  // The open reader does not stand in the writer's way...
  history.RecordSite(run, SiteOn("alpha.example", 2, Outcome::kFailed, "refused"));
  history.RecordSite(run, SiteOn("beta.example", 2, Outcome::kSaved));
  // ...and reads on as of the moment it began, for the sites it had read and the others alike.
  EXPECT_EQ(NamesOf(reader, kAlpha).size(), 1u);
  EXPECT_TRUE(NamesOf(reader, kBeta).empty());
  EXPECT_TRUE(reader.RunsNaming(fixtures::ArchiveName("beta.example", 2)).empty());

  HistoryReader later(folder.Path());
  EXPECT_EQ(
      NamesOf(later, kAlpha),
      (std::vector<std::string>{"failed: refused", fixtures::ArchiveName("alpha.example", 1)}));
  EXPECT_EQ(NamesOf(later, kBeta).size(), 2u);
}

// A status reads a site until its first good archive; what lies beyond is never read, so an
// entry there that cannot be read is not even counted.
TEST(HistoryReader, AVisitorThatStopsReadsNoFurther) {
  TempFolder folder;
  {
    RunHistory history(folder.Path());
    const auto run = history.BeginRun("keepstow-run", Night(1));
    history.RecordSite(run, SiteOn("alpha.example", 1, Outcome::kSaved));
    history.RecordSite(run, SiteOn("alpha.example", 2, Outcome::kSaved));
    history.RecordSite(run, SiteOn("alpha.example", 3, Outcome::kFailed, "refused"));
  }
  RawDatabase(folder.File("keepstow-history.sqlite"))
      .Exec("UPDATE site_runs SET day = '2026-02-30' WHERE id = 1");

  HistoryReader reader(folder.Path());
  std::vector<Outcome> visited;
  reader.ForEachRunOf(kAlpha, [&](const SiteRun& run) {
    visited.push_back(run.outcome);
    return run.outcome == Outcome::kFailed;
  });
  EXPECT_EQ(visited, (std::vector<Outcome>{Outcome::kFailed, Outcome::kSaved}));
  EXPECT_EQ(reader.SkippedEntries(), 0);

  EXPECT_EQ(NamesOf(reader, kAlpha).size(), 2u);  // read to the end this time
  EXPECT_EQ(reader.SkippedEntries(), 1);
}

TEST(HistoryReader, AnEntryThatCannotBeReadIsSkippedAndCountedOnce) {
  struct Case {
    const char* what;
    const char* change;  // SQL for the entry in the middle
  };
  const Case cases[] = {
      {"a day the calendar does not have", "day = '2026-02-30'"},
      {"a day in another form", "day = '30.11.2026'"},
      {"a start that is no time", "start_time = ''"},
      {"an end that is no time", "end_time = '2026-12-02T25:00:00Z'"},
      {"an outcome this version does not know", "outcome = 'archived twice'"},
      {"an archive found without its name", "outcome = 'already there', archive_name = NULL"},
      {"a size that is no number", "size = 'big'"},
      {"a size below zero", "size = -1"},
      {"a run that is no number", "run_id = 'first'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    {
      RunHistory history(folder.Path());
      const auto run = history.BeginRun("keepstow-run", Night(1));
      for (int night = 1; night <= 3; ++night) {
        history.RecordSite(run, SiteOn("alpha.example", night, Outcome::kSaved));
      }
    }
    {
      RawDatabase db(folder.File("keepstow-history.sqlite"));
      // A later version's outcome word, written past this version's check of the words.
      db.Exec("PRAGMA ignore_check_constraints = 1");
      db.Exec(std::string("UPDATE site_runs SET ") + c.change + " WHERE id = 2");
    }
    HistoryReader reader(folder.Path());
    EXPECT_EQ(NamesOf(reader, kAlpha),
              (std::vector<std::string>{fixtures::ArchiveName("alpha.example", 3),
                                        fixtures::ArchiveName("alpha.example", 1)}));
    // Come across again, by the site and by its archive's name: still one entry skipped.
    NamesOf(reader, kAlpha);
    reader.RunsNaming(fixtures::ArchiveName("alpha.example", 2));
    EXPECT_EQ(reader.SkippedEntries(), 1);
  }
}

TEST(HistoryReader, RunsNamingFindsEveryEntryOfAnyAccountThatNamedTheArchive) {
  TempFolder folder;
  const std::string shared = "backup_alpha.example_2026.12.01.tar.gz";
  {
    RunHistory history(folder.Path());
    const auto first = history.BeginRun("keepstow", Night(1));
    auto saved = SiteOn("alpha.example", 1, Outcome::kSaved);
    saved.archiveName = shared;
    history.RecordSite(first, saved);
    history.RecordSite(first, SiteOn("beta.example", 1, Outcome::kSaved));
    const auto second = history.BeginRun("keepstow-run", Night(1));
    auto other = SiteOn("alpha.example", 1, Outcome::kAlreadyThere);
    other.login = "other";
    other.archiveName = shared;
    history.RecordSite(second, other);
    history.RecordSite(second, SiteOn("alpha.example", 1, Outcome::kFailed, "refused"));
  }
  HistoryReader reader(folder.Path());
  const auto runs = reader.RunsNaming(shared);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].login, "other");
  EXPECT_EQ(runs[0].outcome, Outcome::kAlreadyThere);
  EXPECT_EQ(runs[0].program, "keepstow-run");
  EXPECT_EQ(runs[1].login, "admin");
  EXPECT_EQ(runs[1].outcome, Outcome::kSaved);
  EXPECT_TRUE(reader.RunsNaming("backup_gamma.example_2026.12.01.tar.gz").empty());
}

// A visitor may ask the reader again, of another site or of an archive's name, while its
// own read is under way; each read goes on where it was.
TEST(HistoryReader, AVisitorMayReadAgainWhileItsReadIsUnderWay) {
  TempFolder folder;
  {
    RunHistory history(folder.Path());
    const auto run = history.BeginRun("keepstow-run", Night(1));
    for (int night = 1; night <= 3; ++night) {
      history.RecordSite(run, SiteOn("alpha.example", night, Outcome::kSaved));
      history.RecordSite(run, SiteOn("beta.example", night, Outcome::kSaved));
    }
  }
  HistoryReader reader(folder.Path());
  std::vector<std::string> outer, named;
  std::size_t inner = 0;
  reader.ForEachRunOf(kAlpha, [&](const SiteRun& run) {
    outer.push_back(run.archiveName);
    for (const auto& same : reader.RunsNaming(run.archiveName)) named.push_back(same.archiveName);
    inner += NamesOf(reader, kBeta).size();
    return outer.size() < 10;  // a read that started over would go on for ever
  });
  EXPECT_EQ(outer, NamesOf(reader, kAlpha));
  EXPECT_EQ(named, outer);
  EXPECT_EQ(inner, 9u);
}

}  // namespace
}  // namespace keepstow::history
