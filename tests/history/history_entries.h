#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "base/calendar_day.h"
#include "history/history_time.h"
#include "history/run_history.h"

namespace keepstow::history::fixtures {

// Noon UTC of each night's date keeps the local day the same in every time zone within
// eleven hours of UTC, so the test's clock means the same day wherever it runs.
inline constexpr std::chrono::sys_days kFirstNight{std::chrono::year{2026} / 12 / 1};
inline std::chrono::sys_seconds Night(int night) {
  return std::chrono::sys_seconds{kFirstNight + std::chrono::days{night - 1} +
                                  std::chrono::hours{12}};
}

inline std::string ArchiveName(const std::string& address, int night) {
  return "backup_" + address + "_" + DayText(LocalDay(Night(night))) + ".tar.gz";
}

// What a run tells the history about a site on a night: a saved or found archive carries its
// name, a size that grows by the night and a digest; a failure its message.
inline SiteOutcome SiteOn(const std::string& address, int night, Outcome outcome,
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

// The history file opened as the sqlite3 shell would: what a user, an older version or a
// run in the middle of a commit does to it behind the program's back.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK) << path;
  }
  ~RawDatabase() { sqlite3_close(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
  // The first column of the first row, as text; "" when there is none.
  std::string Value(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace keepstow::history::fixtures
