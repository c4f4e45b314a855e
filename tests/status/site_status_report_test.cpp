#include "status/site_status_report.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "folder/archive_names.h"

namespace keepstow {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using Outcome = history::Outcome;

constexpr sys_days kNightZero{std::chrono::year{2026} / 12 / 1};

std::string ArchiveOf(const std::string& site, int night, const std::string& login = {}) {
  return BackupFileName(site, DateStamp(kNightZero + days{night}), login);
}

// A folder and a history as a week of nightly runs leave them.
class Week {
 public:
  void Saved(const std::string& site, int night) {
    const std::string name = ArchiveOf(site, night);
    folder_[name] = 1000 + static_cast<std::uint64_t>(night);
    Record(site, night, Outcome::kSaved, name);
  }
  // Today's archive was there before the run (the window saved it during the day).
  void AlreadyThere(const std::string& site, int night) {
    const std::string name = ArchiveOf(site, night);
    folder_[name] = 2000 + static_cast<std::uint64_t>(night);
    Record(site, night, Outcome::kAlreadyThere, name);
  }
  void Failed(const std::string& site, int night, const std::string& message) {
    Record(site, night, Outcome::kFailed, {}, message);
  }
  void PutByHand(const std::string& name, std::uint64_t size) { folder_[name] = size; }
  void DeleteByHand(const std::string& name) { folder_.erase(name); }

  std::map<std::string, SiteReport> Reports(const std::vector<std::string>& listedSites,
                                            int night) const {
    std::vector<SiteRecord> listed;
    std::vector<std::vector<history::SiteRecord>> records;
    for (const std::string& site : listedSites) {
      listed.push_back({site, "user", ""});
      const auto entries = history_.find(site);
      records.push_back(entries == history_.end() ? std::vector<history::SiteRecord>{}
                                                  : entries->second);
    }
    std::map<std::string, SiteReport> bySite;
    for (SiteReport& report :
         SiteReports(listed, records, folder_, kNightZero + days{night}, kDefaultMaxAgeDays)) {
      bySite[report.address] = std::move(report);
    }
    return bySite;
  }

 private:
  void Record(const std::string& site, int night, Outcome outcome, const std::string& name,
              const std::string& message = {}) {
    history_[site].push_back(
        {night, kNightZero + days{night}, outcome, name, 1, message});  // sizes are the folder's
  }

  FolderFiles folder_;
  std::map<std::string, std::vector<history::SiteRecord>> history_;
};

struct Expected {
  int night;
  const char* site;
  std::optional<int> goodNight;  // the night of the newest good archive
  std::uint64_t size;
  int failedInRow;
  const char* lastFailure;
  bool stale;
};

TEST(SiteReports, AWeekOfNights) {
  // saved.ru saves every night; failing.ru fails from night 5 on; there.ru finds the day's
  // archive already there; later.ru joins the list on night 5; deleted.ru fails from night 4
  // on and the user deletes its night-3 archive on night 6; old.ru has an archive from before
  // there was a history and fails every night.
  const std::vector<Expected> table = {
      {4, "saved.ru", 4, 1004, 0, "", false},
      {4, "failing.ru", 4, 1004, 0, "", false},
      {5, "failing.ru", 4, 1004, 1, "Неверный пароль", false},
      {6, "failing.ru", 4, 1004, 2, "Неверный пароль", false},
      {7, "failing.ru", 4, 1004, 3, "Неверный пароль", true},
      {7, "there.ru", 7, 2007, 0, "", false},
      {5, "later.ru", 5, 1005, 0, "", false},
      {5, "deleted.ru", 3, 1003, 2, "timeout", false},
      {6, "deleted.ru", 2, 1002, 3, "timeout", true},
      {1, "old.ru", 0, 77, 1, "refused", false},
      {3, "old.ru", 0, 77, 3, "refused", true},
      {7, "saved.ru", 7, 1007, 0, "", false},
  };

  Week week;
  week.PutByHand(ArchiveOf("old.ru", 0), 77);
  std::vector<std::string> listed = {"saved.ru", "failing.ru", "there.ru", "deleted.ru", "old.ru"};
  for (int night = 1; night <= 7; ++night) {
    if (night == 5) listed.push_back("later.ru");
    week.Saved("saved.ru", night);
    if (night <= 4)
      week.Saved("failing.ru", night);
    else
      week.Failed("failing.ru", night, "Неверный пароль");
    week.AlreadyThere("there.ru", night);
    if (night >= 5) week.Saved("later.ru", night);
    if (night <= 3)
      week.Saved("deleted.ru", night);
    else
      week.Failed("deleted.ru", night, "timeout");
    if (night == 6) week.DeleteByHand(ArchiveOf("deleted.ru", 3));
    week.Failed("old.ru", night, "refused");

    const auto reports = week.Reports(listed, night);
    EXPECT_EQ(reports.size(), listed.size());
    EXPECT_EQ(reports.contains("later.ru"), night >= 5);
    for (const Expected& row : table) {
      if (row.night != night) continue;
      SCOPED_TRACE(std::string(row.site) + " after night " + std::to_string(night));
      const SiteReport& report = reports.at(row.site);
      ASSERT_EQ(report.newestGood.has_value(), row.goodNight.has_value());
      if (row.goodNight) {
        EXPECT_EQ(report.newestGood->day, kNightZero + days{*row.goodNight});
        EXPECT_EQ(report.newestGood->name, ArchiveOf(row.site, *row.goodNight));
        EXPECT_EQ(report.newestGood->size, row.size);
        EXPECT_EQ(report.ageDays, night - *row.goodNight);
      }
      EXPECT_EQ(report.failedInRow, row.failedInRow);
      EXPECT_EQ(report.lastFailure, row.lastFailure);
      EXPECT_EQ(report.stale, row.stale);
    }
  }
}

// What the folder holds that is not a good archive of the site, beside one that is.
TEST(SiteReports, OnlyTheSitesOwnGoodArchivesCount) {
  const std::vector<SiteRecord> listed = {
      {"shared.ru", "anna", ""}, {"shared.ru", "boris", ""}, {"bad address", "x", ""}};
  const sys_days today = kNightZero + days{10};
  const FolderFiles folder = {
      {ArchiveOf("shared.ru", 8, "anna"), 10},
      {ArchiveOf("shared.ru", 9, "anna"), 11},   // a run that failed after naming it
      {ArchiveOf("shared.ru", 12, "anna"), 12},  // dated after today
      {ArchiveOf("shared.ru", 9), 13},           // no login: neither account's
      {ArchiveOf("shared.ru", 5, "boris"), 14},
  };
  std::vector<std::vector<history::SiteRecord>> history(3);
  history[0].push_back({1, kNightZero + days{9}, Outcome::kFailed,
                        ArchiveOf("shared.ru", 9, "anna"), 0, "cut short"});

  const std::vector<SiteReport> reports = SiteReports(listed, history, folder, today, 2);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[0].sharedAddress);
  ASSERT_TRUE(reports[0].newestGood);
  EXPECT_EQ(reports[0].newestGood->name, ArchiveOf("shared.ru", 8, "anna"));
  EXPECT_EQ(reports[0].ageDays, 2);
  EXPECT_FALSE(reports[0].stale);
  EXPECT_EQ(reports[0].failedInRow, 1);
  ASSERT_TRUE(reports[1].newestGood);
  EXPECT_EQ(reports[1].newestGood->size, 14u);
  EXPECT_TRUE(reports[1].stale);
  EXPECT_FALSE(reports[2].newestGood);
  EXPECT_TRUE(reports[2].stale);
}

}  // namespace
}  // namespace keepstow
