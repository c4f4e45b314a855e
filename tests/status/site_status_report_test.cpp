/*
 * Checks which archive counts as a site's good copy and what the status of a whole folder says
 * about it. The first test puts single files to JudgeCopy, with no folder involved. The Nights
 * tests build a real folder: List writes the site list, Saved and Failed add archives and history
 * entries, and Reports reads it all back for a chosen day. Reports also refills the fixture's
 * status member, so checks on status speak of the latest Reports call.
 */
#include "status/site_status_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "folder/archive_names.h"
#include "history/run_history.h"
#include "history/unrecorded_mark.h"
#include "status/copy_judgement.h"
#include "status/folder_status.h"
#include "support/listed_sites.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using Outcome = history::Outcome;
using testing::SiteLine;
using testing::TempFolder;

// Nights are counted from 1 December 2026, so Night(10) is 11 December. Fixed dates keep the
// results free of the clock.
constexpr sys_days kNightZero{std::chrono::year{2026} / 12 / 1};

sys_days Night(int night) {
  return kNightZero + days{night};
}

// With no login the name takes the plain form; with one it takes the form that tells accounts of
// the same site apart.
std::string ArchiveOf(const std::string& site, int night, const std::string& login = {}) {
  return BackupFileName(site, DateStamp(Night(night)), login);
}

// Fills only what the JudgeCopy cases vary; the other fields of the run keep their defaults.
history::SiteRun Entry(const std::string& address, const std::string& login, Outcome outcome,
                       std::uint64_t size) {
  history::SiteRun run;
  run.address = address;
  run.login = login;
  run.outcome = outcome;
  run.size = size;
  return run;
}

TEST(JudgeCopy, OneRuleForAGoodCopy) {
  const ListedSite site = testing::ListedSites({{"host.ru", "bob"}}).front();
  const sys_days today = Night(10);
  // The two files differ only in the checksum flag. The bare one needs a history entry to be Good,
  // while the other is Good with no history at all.
  const FolderFile checksummed{5000, today, true};
  const FolderFile bare{5000, today, false};
  using J = CopyJudgement;
  // The cases also fix which evidence wins. A checksummed file is Good alone, but becomes
  // AnotherAccounts once the history says alice or other.ru saved it. A size of 4000 recorded
  // against 5000 on disk leaves the file Unchecked, though address and login match.
  const struct {
    const char* what;
    // The day the archive is named for, apart from the day the file was written, which is the
    // second value of FolderFile. In the WrittenEarlier case these are 11 and 8 December.
    sys_days day;
    FolderFile file;
    std::vector<history::SiteRun> runs;
    CopyJudgement judgement;
  } cases[] = {
      {"its .sha256 beside it, from before the history", today, checksummed, {}, J::Good},
      {"the history saved it with this size",
       today,
       bare,
       {Entry("host.ru", "bob", Outcome::kSaved, 5000)},
       J::Good},
      {"found already there with this size",
       today,
       bare,
       {Entry("host.ru", "bob", Outcome::kAlreadyThere, 5000)},
       J::Good},
      {"another form of the same address",
       today,
       bare,
       {Entry("http://host.ru:2082", "bob", Outcome::kSaved, 5000)},
       J::Good},
      {"5000 bytes nobody vouches for", today, bare, {}, J::Unchecked},
      {"recorded with another size",
       today,
       bare,
       {Entry("host.ru", "bob", Outcome::kSaved, 4000)},
       J::Unchecked},
      {"a failed run that named it",
       today,
       bare,
       {Entry("host.ru", "bob", Outcome::kFailed, 5000)},
       J::Unchecked},
      {"another login saved it",
       today,
       checksummed,
       {Entry("host.ru", "alice", Outcome::kSaved, 5000)},
       J::AnotherAccounts},
      {"another address saved it",
       today,
       checksummed,
       {Entry("other.ru", "bob", Outcome::kSaved, 5000)},
       J::AnotherAccounts},
      {"another login only found it after this one saved it",
       today,
       bare,
       {Entry("host.ru", "alice", Outcome::kAlreadyThere, 5000),
        Entry("host.ru", "bob", Outcome::kSaved, 5000)},
       J::Good},
      {"written three days before its day",
       today,
       FolderFile{5000, today - days{3}, true},
       {},
       J::WrittenEarlier},
      {"empty", today, FolderFile{0, today, true}, {}, J::Empty},
      {"named for tomorrow", today + days{1}, checksummed, {}, J::AfterToday},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JudgeCopy(site, c.day, c.file, c.runs, today), c.judgement) << c.what;
  }
}

// A folder and its history as nightly runs leave them, written through the program's own
// history writer, and the status read back from them.
class Nights : public ::testing::Test {
 protected:
  void List(const std::vector<std::pair<std::string, std::string>>& sites) {
    std::string lines;
    for (const auto& [address, login] : sites) lines += SiteLine(address, login, "");
    folder.Write("sites.ini", lines);
  }
  // The size follows the night, 1008 bytes for night 8, and the same number goes into the history,
  // so file and entry agree. The login enters the file name only for the shared site, but is
  // recorded for every one.
  void Saved(const std::string& site, int night, const std::string& login = "u") {
    const std::string name = ArchiveOf(site, night, Shared(site) ? login : "");
    folder.WriteArchive(name, std::string(1000 + night, 'a'));
    Record(site, login, night, Outcome::kSaved, name, 1000 + night);
  }
  // A failed run leaves no archive, hence the empty name and the size 0.
  void Failed(const std::string& site, int night, const std::string& message) {
    Record(site, "u", night, Outcome::kFailed, {}, 0, message);
  }
  void Record(const std::string& site, const std::string& login, int night, Outcome outcome,
              const std::string& name, std::uint64_t size, const std::string& message = {}) {
    // Opened anew on each call and closed on return, so nothing holds the history open when
    // Reports reads it. Each call is therefore a run of its own with a single site in it.
    history::RunHistory history(folder.Path());
    const auto noon =
        std::chrono::sys_seconds(Night(night).time_since_epoch()) + std::chrono::hours(12);
    const std::int64_t run = history.BeginRun("keepstow-run", noon);
    history::SiteOutcome outcome_{site, login, noon, noon, outcome, name, size, {}, message};
    history.RecordSite(run, outcome_);
  }
  // Keys the reports by the site's display name in UTF-8, such as "shared.ru (anna)" where two
  // accounts share an address. The night given plays the part of today.
  std::map<std::string, SiteReport> Reports(int night) {
    std::map<std::string, SiteReport> bySite;
    status = ReadFolderStatus(folder.Path(), Night(night), kDefaultMaxAgeDays);
    for (const SiteReport& report : status.sites) {
      // The map holds copies, so the reports stay usable after the next call replaces status.
      bySite.emplace(Utf8FromWin1251(report.site.Name()), report);
    }
    return bySite;
  }
  // Must agree with the lists the tests write: shared.ru is the one address listed there with two
  // logins.
  bool Shared(const std::string& site) const { return site == "shared.ru"; }

  // Each TEST_F gets a fixture object of its own, and so a folder of its own.
  TempFolder folder;
  FolderStatus status;
};

// Follows four sites over seven nights and compares the status with the table after each night. In
// the table, a copy two days old with two failures behind it is not yet stale, while one three
// days old with three failures is.
TEST_F(Nights, AWeekOfNightsByTheFolderAndTheHistory) {
  // saved.ru saves every night; failing.ru fails from night 5 on; deleted.ru fails from night 4
  // on and the user deletes its night-3 archive on night 6; old.ru has an archive from before
  // there was a history and fails every night.
  List({{"saved.ru", "u"}, {"failing.ru", "u"}, {"deleted.ru", "u"}, {"old.ru", "u"}});
  folder.WriteArchive(ArchiveOf("old.ru", 0), "from before the history");
  const struct {
    int night;
    const char* site;
    std::optional<int> goodNight;
    int failedInRow;
    const char* lastFailure;
    bool stale;
  } table[] = {
      {4, "saved.ru", 4, 0, "", false},
      {5, "failing.ru", 4, 1, "Неверный пароль", false},
      {7, "failing.ru", 4, 3, "Неверный пароль", true},
      {5, "deleted.ru", 3, 2, "timeout", false},
      {6, "deleted.ru", 2, 3, "timeout", true},
      {1, "old.ru", 0, 1, "refused", false},
      {3, "old.ru", 0, 3, "refused", true},
  };
  // The nights have to run in order, with the status read after each, because the count of
  // failures in a row and the age grow from one night to the next.
  for (int night = 1; night <= 7; ++night) {
    Saved("saved.ru", night);
    if (night <= 4) {
      Saved("failing.ru", night);
    } else {
      Failed("failing.ru", night, "Неверный пароль");
    }
    if (night <= 3) {
      Saved("deleted.ru", night);
    } else {
      Failed("deleted.ru", night, "timeout");
    }
    // Done before the status of night 6 is read. The history still names the night-3 archive as
    // saved, but a deleted file no longer counts, so the newest good copy falls back to night 2
    // and its age jumps from 2 days to 4.
    if (night == 6) std::filesystem::remove(folder.File(ArchiveOf("deleted.ru", 3)));
    Failed("old.ru", night, "refused");
    const auto reports = Reports(night);
    EXPECT_FALSE(status.cannotVouch);
    for (const auto& row : table) {
      // The status is read every night, but only nights with a row in the table are compared.
      if (row.night != night) continue;
      SCOPED_TRACE(std::string(row.site) + " after night " + std::to_string(night));
      const SiteReport& report = reports.at(row.site);
      ASSERT_EQ(report.newestGood.has_value(), row.goodNight.has_value());
      // Asks whether a night is given, not whether it is nonzero: old.ru's good night is 0 and is
      // checked like the others.
      if (row.goodNight) {
        EXPECT_EQ(report.newestGood->fileName, ArchiveOf(row.site, *row.goodNight));
        EXPECT_EQ(report.ageDays, night - *row.goodNight);
      }
      EXPECT_EQ(report.failedInRow, row.failedInRow);
      EXPECT_EQ(report.lastFailure, row.lastFailure);
      EXPECT_EQ(report.stale, row.stale);
    }
  }
}

// Each file laid down here tempts the status to credit a copy to the wrong account, and all are
// read as on night 10.
TEST_F(Nights, OnlyTheSitesOwnCheckedArchivesCount) {
  List({{"shared.ru", "anna"}, {"shared.ru", "boris"}, {"plain.ru", "u"}, {"bob.ru", "bob"}});
  // anna's newest is a file nobody checked; her checked one is older.
  Saved("shared.ru", 8, "anna");
  // Has no history entry, so it may show up only as the newest unchecked copy, although it is a
  // day newer than the good one.
  folder.Write(ArchiveOf("shared.ru", 9, "anna"), std::string(5000, 'r'));
  // Night 12 lies after the day of the report, so this file must not displace the copy of night 8.
  folder.WriteArchive(ArchiveOf("shared.ru", 12, "anna"), "dated after today");
  folder.WriteArchive(ArchiveOf("shared.ru", 9), "no login: neither account's");
  // A history entry of another site naming plain.ru's file vouches for nothing.
  folder.Write(ArchiveOf("plain.ru", 9), std::string(77, 'p'));
  // The size matches the 77 bytes on disk, so the address is the only thing that speaks against
  // the entry.
  Record("other.ru", "u", 9, Outcome::kSaved, ArchiveOf("plain.ru", 9), 77);
  // alice saved bob.ru's plain name on night 9; bob's own copy is in the login form.
  folder.WriteArchive(ArchiveOf("bob.ru", 9), "alice's");
  // The text "alice's" is 7 bytes long, so the size agrees and only the login keeps the file from
  // bob.
  Record("bob.ru", "alice", 9, Outcome::kSaved, ArchiveOf("bob.ru", 9), 7);
  folder.WriteArchive(ArchiveOf("bob.ru", 9, "bob"), "bob's");

  const auto reports = Reports(10);
  const SiteReport& anna = reports.at("shared.ru (anna)");
  ASSERT_TRUE(anna.newestGood);
  EXPECT_EQ(anna.newestGood->fileName, ArchiveOf("shared.ru", 8, "anna"));
  ASSERT_TRUE(anna.newestUnchecked);
  EXPECT_EQ(anna.newestUnchecked->fileName, ArchiveOf("shared.ru", 9, "anna"));
  // No file carries boris's login, and neither anna's archives nor the one without a login may
  // stand in for his.
  EXPECT_FALSE(reports.at("shared.ru (boris)").newestGood);
  EXPECT_FALSE(reports.at("plain.ru").newestGood);
  ASSERT_TRUE(reports.at("bob.ru").newestGood);
  EXPECT_EQ(reports.at("bob.ru").newestGood->fileName, ArchiveOf("bob.ru", 9, "bob"));
}

TEST_F(Nights, WhenTheHistoryCannotVouchTheStatusSaysSo) {
  List({{"saved.ru", "u"}});
  Saved("saved.ru", 1);
  EXPECT_FALSE(Reports(1).at("saved.ru").stale);
  EXPECT_FALSE(status.cannotVouch);

  // The copy and its entry are untouched; the mark alone must make the status admit that it cannot
  // vouch.
  history::MarkUnrecorded(folder.Path(), "disk full", std::chrono::sys_seconds{});
  // Called for the status it refills; the reports themselves are not needed here.
  Reports(1);
  ASSERT_TRUE(status.cannotVouch);
  EXPECT_NE(status.cannotVouch->find("disk full"), std::string::npos);
  // Cleared so that the next check sees the unreadable history alone and not this mark.
  history::ClearUnrecordedMark(folder.Path());

  std::filesystem::remove(folder.File("keepstow-history.sqlite"));
  // A directory under the database's name cannot be opened as a database, which gives a history
  // that is present but unreadable.
  std::filesystem::create_directory(folder.File("keepstow-history.sqlite"));
  const auto reports = Reports(1);
  EXPECT_TRUE(status.cannotVouch) << "a history that cannot be read vouches for nothing";
  EXPECT_TRUE(reports.at("saved.ru").newestGood) << "the folder still shows its copy";
}

}  // namespace
}  // namespace keepstow
