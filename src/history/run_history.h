#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "history/outcome.h"

namespace keepstow::history {

class SqliteConnection;

// What one run did for one site, as the run tells it. Address and login are UTF-8 (the
// caller converts them from the list's Windows-1251), so the sqlite3 shell shows them
// readably. There is no place for a password.
struct SiteOutcome {
  std::string address;
  std::string login;
  std::chrono::sys_seconds start{};
  std::chrono::sys_seconds end{};
  Outcome outcome = Outcome::kFailed;
  std::string archiveName;  // the archive saved or found; empty when it failed
  std::uint64_t size = 0;
  std::string sha256Hex;
  std::string message;  // why it failed (UTF-8); empty otherwise
  // The run's warning lines about the site (UTF-8), joined by "\n"; empty when none. Given a
  // default so that callers listing the fields above by position need not name it.
  std::string warning = {};
  int tries = 1;  // the tries the run made at the site (0: it never got to it)
};

// A copy of an archive made in (or failed to reach) a second place, as the run tells it. UTF-8.
struct CopyOutcome {
  std::string address;
  std::string login;
  std::string archiveName;
  std::string place;  // as messages show it: no password written into it
  std::chrono::sys_seconds time{};
  bool copied = false;
  std::uint64_t size = 0;
  std::string checkedBy;  // "SHA-256", "MD5" or the size alone
  std::string message;    // why it failed; empty otherwise
};

// The writing side of the folder's history: opens or creates it (0600 from the first byte,
// WAL so that readers never stand in a run's way), brings an older one up to date, and writes
// one transaction per site.
class RunHistory {
 public:
  // Throws HistoryError when the database cannot be opened or is of a newer version, and at
  // once, never waiting on it, when something other than a regular file stands at its name
  // or at its -wal or -shm.
  explicit RunHistory(std::string_view folder);
  ~RunHistory();
  RunHistory(const RunHistory&) = delete;
  RunHistory& operator=(const RunHistory&) = delete;

  const std::string& Path() const { return path_; }

  // program: which program runs ("keepstow-run", "keepstow"). Returns the run's id.
  std::int64_t BeginRun(std::string_view program, std::chrono::sys_seconds startTime);
  void RecordSite(std::int64_t runId, const SiteOutcome& site);
  void RecordCopy(std::int64_t runId, const CopyOutcome& copy);

 private:
  std::string path_;
  std::unique_ptr<SqliteConnection> connection_;
};

}  // namespace keepstow::history
