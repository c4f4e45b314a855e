#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "history/outcome.h"
#include "history/site_run.h"

namespace keepstow::history {

class SqliteConnection;
class SqliteStatement;
class SqliteTransaction;

// A listed site, by the same UTF-8 address and login the run records.
struct SiteKey {
  std::string address;
  std::string login;
};

// The reading side, for the status: opens the history read-only and takes no lock of the
// folder. It reads one snapshot for its whole life, so that every site is seen as of one
// committed moment while a run goes on writing; a fresh reader sees what was written since.
class HistoryReader {
 public:
  // A folder without a history yet reads as one where no site has ever been run. Throws
  // HistoryError at once when something other than a regular file stands at the history's
  // name or its -wal or -shm (never waiting on it), or when the file cannot be read.
  explicit HistoryReader(std::string_view folder);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  // False when there is no history to read: no file, or one no run has written to yet.
  bool Exists() const { return connection_ != nullptr; }

  // The site's entries, newest first, each read from the file only when the one before has
  // been visited; visit returns false to read no further.
  void ForEachRunOf(const SiteKey& site, const std::function<bool(const SiteRun&)>& visit);
  // Every entry of any site that names this archive file, newest first.
  std::vector<SiteRun> RunsNaming(std::string_view archiveName);

  // The archive of the site's newest checked copy in that place (as messages show it), or
  // nothing when none was made there.
  std::optional<std::string> NewestCopyOf(const SiteKey& site, std::string_view place);

  // Whether a copy of this archive was made and checked in that place (as messages show it).
  bool WasCopied(std::string_view archiveName, std::string_view place);

  // Entries passed over because they could not be read (a day that does not exist, an outcome
  // this version does not know, a value missing that the entry needs), each counted once
  // however often it was come across.
  int SkippedEntries() const { return static_cast<int>(skipped_.size()); }

 private:
  // Reads the entry of the statement's row; none, and counted, when it cannot be read.
  std::optional<SiteRun> EntryAt(const SqliteStatement& row);
  std::string SelectEntries(std::string_view whereAndOrder) const;

  std::string path_;
  int schemaVersion_ = 0;
  std::unique_ptr<SqliteConnection> connection_;  // none while there is no history
  std::unique_ptr<SqliteTransaction> snapshot_;
  // Prepared once and used again for each site; none while lent out to a read under way.
  std::unique_ptr<SqliteStatement> runsOfStatement_;
  std::unique_ptr<SqliteStatement> runsNamingStatement_;
  std::set<std::int64_t> skipped_;
};

}  // namespace keepstow::history
