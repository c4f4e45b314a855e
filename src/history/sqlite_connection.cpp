/*
 * Wraps SQLite's C handles in owning objects and turns its error codes into HistoryError carrying
 * the database path. A statement or transaction keeps a reference to its connection, so the
 * connection must outlive both. A statement is bound, stepped while Step returns true, and read
 * column by column in between. A transaction not committed is rolled back by its destructor.
 */
#include "history/sqlite_connection.h"

#include <sqlite3.h>

#include <string>

#include "history/history_error.h"

namespace keepstow::history {

namespace {

// Long enough to ride out another run's commit or a reader's checkpoint, short enough that
// a stuck peer costs a warning rather than a hung backup.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

SqliteConnection::SqliteConnection(std::string path, Access access) : path_(std::move(path)) {
  // NOMUTEX leaves out SQLite's own locking, so threads must not use one connection at the same
  // time.
  const int flags = (access == Access::kReadOnly ? SQLITE_OPEN_READONLY
                                                 : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a handle, which holds the message and has to be closed.
    // The text is copied before the close, and the close is done here because a throwing
    // constructor never reaches the destructor.
    const std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw HistoryError(path_, detail);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqliteConnection::~SqliteConnection() {
  sqlite3_close(db_);
}

void SqliteConnection::Execute(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

std::int64_t SqliteConnection::LastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}

int SqliteConnection::Changes() const {
  return sqlite3_changes(db_);
}

void SqliteConnection::Fail() const {
  throw HistoryError(path_, sqlite3_errmsg(db_));
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, std::string_view sql)
    : connection_(connection) {
  if (sqlite3_prepare_v2(connection_.Handle(), sql.data(), static_cast<int>(sql.size()),
                         &statement_, nullptr) != SQLITE_OK) {
    connection_.Fail();
  }
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
  // UtcText may be bound.
  if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    connection_.Fail();
  }
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) connection_.Fail();
  return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) connection_.Fail();
  return *this;
}

void SqliteStatement::Reset() {
  // The result is ignored because it only repeats the error of the last step. Bindings survive a
  // reset and are cleared separately.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_.Fail();
}

std::string SqliteStatement::Text(int column) const {
  // The text is fetched before its size, since fetching may convert the value and the byte count
  // must be that of the converted text. NULL reads as an empty string.
  const auto* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}

std::int64_t SqliteStatement::Integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

bool SqliteStatement::IsNull(int column) const {
  // Ask for the type before Text reads the same column: SQLite leaves it undefined after a
  // conversion.
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

bool SqliteStatement::IsInteger(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_INTEGER;
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection, Kind kind)
    : connection_(connection) {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not halfway through. A plain BEGIN takes no snapshot until the first read.
  connection_.Execute(kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction() {
  if (open_) sqlite3_exec(connection_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
  // If COMMIT throws, open_ is still set and the destructor rolls back.
  connection_.Execute("COMMIT");
  open_ = false;
}

}  // namespace keepstow::history
