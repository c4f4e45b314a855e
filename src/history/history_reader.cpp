/*
 * Reads a folder's history through one read-only connection and one read transaction, both opened
 * in the constructor and held until destruction. When no connection is kept, the queries answer as
 * for an empty history. The two entry queries share the column list from SelectEntries, and
 * EntryAt turns each row into a SiteRun or notes its id as skipped. Their statements are kept
 * between calls and lent out through StatementLoan, while the two copy queries prepare theirs anew
 * each time.
 */
#include "history/history_reader.h"

#include <algorithm>

#include "history/history_files.h"
#include "history/history_schema.h"
#include "history/history_time.h"
#include "history/sqlite_connection.h"

namespace keepstow::history {

namespace {

// A prepared statement lent out for one read and given back, reset, when it ends. A visitor
// that reads again while the read is under way gets a statement of its own.
class StatementLoan {
 public:
  // Moving out of kept leaves it null for the length of the loan, which is how a nested read comes
  // to prepare its own statement. The sql is used only when the slot is empty, so one slot must go
  // with one SQL text.
  StatementLoan(std::unique_ptr<SqliteStatement>& kept, SqliteConnection& connection,
                const std::string& sql)
      : kept_(kept),
        statement_(kept ? std::move(kept) : std::make_unique<SqliteStatement>(connection, sql)) {}
  ~StatementLoan() {
    // This runs even when a visitor stops early or throws, so no half-finished read or old binding
    // is handed on. Of two nested loans the inner ends first and fills the slot; the outer then
    // finds it taken, and its statement is finalized.
    statement_->Reset();
    if (!kept_) kept_ = std::move(statement_);
  }
  StatementLoan(const StatementLoan&) = delete;
  StatementLoan& operator=(const StatementLoan&) = delete;

  SqliteStatement* operator->() const { return statement_.get(); }
  SqliteStatement& operator*() const { return *statement_; }

 private:
  std::unique_ptr<SqliteStatement>& kept_;
  std::unique_ptr<SqliteStatement> statement_;
};

// The columns in the order EntryAt reads them; a version-1 history has no warnings.
constexpr std::string_view kEntryColumns =
    "id, run_id, address, login, day, start_time, end_time, outcome, archive_name, size, sha256, "
    "message, program, ";

}  // namespace

HistoryReader::HistoryReader(std::string_view folder) : path_(HistoryPath(folder)) {
  if (!RegularFileStandsAt(path_)) return;
  RefuseSpecialCompanions(path_);
  auto connection = std::make_unique<SqliteConnection>(path_, SqliteConnection::Access::kReadOnly);
  auto snapshot = std::make_unique<SqliteTransaction>(*connection, SqliteTransaction::Kind::kRead);
  // The first read inside the transaction fixes the snapshot every later read sees.
  schemaVersion_ = ReadableSchemaVersion(*connection);
  // The locals are destroyed in reverse order, so the transaction rolls back before its connection
  // closes; connection_ stays null and Exists answers false.
  if (schemaVersion_ == 0) return;
  connection_ = std::move(connection);
  snapshot_ = std::move(snapshot);
}

// Members are destroyed in reverse order of declaration: the statements first, then the snapshot,
// then the connection both depend on. Keep connection_ declared before them.
HistoryReader::~HistoryReader() = default;

std::string HistoryReader::SelectEntries(std::string_view whereAndOrder) const {
  // NULL takes the place of a column the schema lacks, so that warning stays at index 13 and tries
  // at 14: version 1 selects "NULL, NULL", version 3 "warning, NULL".
  return "SELECT " + std::string(kEntryColumns) + (schemaVersion_ >= 2 ? "warning" : "NULL") +
         (schemaVersion_ >= 4 ? ", tries" : ", NULL") + " FROM site_runs " +
         std::string(whereAndOrder);
}

std::optional<SiteRun> HistoryReader::EntryAt(const SqliteStatement& row) {
  SiteRun entry;
  entry.id = row.Integer(0);
  const auto day = DayFromText(row.Text(4));
  const auto start = UtcFromText(row.Text(5));
  const auto end = UtcFromText(row.Text(6));
  const auto outcome = OutcomeFromWord(row.Text(7));
  entry.archiveName = row.Text(8);
  // A negative size is refused before the cast to unsigned below, which would turn -1 into
  // 18446744073709551615.
  const bool sizeReadable = row.IsNull(9) || (row.IsInteger(9) && row.Integer(9) >= 0);
  // A saved or found archive is known by its name: an entry without one says nothing true.
  const bool archiveNamed = outcome == Outcome::kFailed || !entry.archiveName.empty();
  if (!row.IsInteger(1) || !day || !start || !end || !outcome || !sizeReadable || !archiveNamed) {
    skipped_.insert(entry.id);
    return std::nullopt;
  }
  entry.runId = row.Integer(1);
  entry.address = row.Text(2);
  entry.login = row.Text(3);
  entry.day = *day;
  entry.start = *start;
  entry.end = *end;
  entry.outcome = *outcome;
  if (!row.IsNull(9)) entry.size = static_cast<std::uint64_t>(row.Integer(9));
  entry.sha256Hex = row.Text(10);
  entry.message = row.Text(11);
  entry.program = row.Text(12);
  entry.warning = row.Text(13);
  if (row.IsInteger(14)) entry.tries = static_cast<int>(row.Integer(14));
  return entry;
}

void HistoryReader::ForEachRunOf(const SiteKey& site,
                                 const std::function<bool(const SiteRun&)>& visit) {
  if (!connection_) return;
  const StatementLoan select(runsOfStatement_, *connection_,
                             SelectEntries("WHERE address = ?1 AND login = ?2 ORDER BY id DESC"));
  select->Bind(1, site.address).Bind(2, site.login);
  while (select->Step()) {
    const auto entry = EntryAt(*select);
    // An unreadable row passes without a call to visit, so it cannot end the read.
    if (entry && !visit(*entry)) return;
  }
}

std::vector<SiteRun> HistoryReader::RunsNaming(std::string_view archiveName) {
  std::vector<SiteRun> entries;
  if (!connection_) return entries;
  const StatementLoan select(runsNamingStatement_, *connection_,
                             SelectEntries("WHERE archive_name = ?1 ORDER BY id DESC"));
  select->Bind(1, archiveName);
  while (select->Step()) {
    if (auto entry = EntryAt(*select)) entries.push_back(std::move(*entry));
  }
  return entries;
}

bool HistoryReader::WasCopied(std::string_view archiveName, std::string_view place) {
  // The table remote_copies exists from version 3 on; preparing this query against an older schema
  // would throw.
  if (!connection_ || schemaVersion_ < 3) return false;
  SqliteStatement select(*connection_, R"sql(
    SELECT 1 FROM remote_copies
    WHERE archive_name = ?1 AND place = ?2 AND outcome = 'copied' LIMIT 1)sql");
  select.Bind(1, archiveName).Bind(2, place);
  return select.Step();
}

std::optional<std::string> HistoryReader::NewestCopyOf(const SiteKey& site,
                                                       std::string_view place) {
  if (!connection_ || schemaVersion_ < 3) return std::nullopt;
  // Each night copies the night's archive: the newest entry holds the newest archive.
  SqliteStatement select(*connection_, R"sql(
    SELECT archive_name FROM remote_copies
    WHERE address = ?1 AND login = ?2 AND place = ?3 AND outcome = 'copied'
    ORDER BY id DESC LIMIT 1)sql");
  select.Bind(1, site.address).Bind(2, site.login).Bind(3, place);
  if (!select.Step()) return std::nullopt;
  return select.Text(0);
}

}  // namespace keepstow::history
