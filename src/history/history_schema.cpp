#include "history/history_schema.h"

#include "history/history_error.h"
#include "history/sqlite_connection.h"

namespace keepstow::history {

namespace {

// No password column, on purpose: the history is readable by anyone with the folder's
// backup copies, and a password has no business outside the credential store.
constexpr std::string_view kCreateTables = R"sql(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  program TEXT NOT NULL,
  start_time TEXT NOT NULL
);
CREATE TABLE site_runs(
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  program TEXT NOT NULL,
  address TEXT NOT NULL,
  login TEXT NOT NULL,
  day TEXT NOT NULL,
  start_time TEXT NOT NULL,
  end_time TEXT NOT NULL,
  outcome TEXT NOT NULL CHECK(outcome IN ('saved', 'already there', 'failed')),
  archive_name TEXT,
  size INTEGER,
  sha256 TEXT,
  message TEXT
);
CREATE INDEX site_runs_by_site ON site_runs(address, login, id);
)sql";

void RefuseNewer(SqliteConnection& connection, int version) {
  throw HistoryError(connection.Path(), "written by a newer version (schema " +
                                            std::to_string(version) + ", this one knows " +
                                            std::to_string(kSchemaVersion) + ")");
}

}  // namespace

std::string HistoryPath(std::string_view folder) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(kHistoryFileName);
}

int SchemaVersion(SqliteConnection& connection) {
  SqliteStatement statement(connection, "PRAGMA user_version");
  return statement.Step() ? static_cast<int>(statement.Integer(0)) : 0;
}

void CreateOrCheckSchema(SqliteConnection& connection) {
  SqliteTransaction transaction(connection);
  const int version = SchemaVersion(connection);
  if (version == kSchemaVersion) return;
  if (version > kSchemaVersion) RefuseNewer(connection, version);
  connection.Execute(kCreateTables);
  connection.Execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  transaction.Commit();
}

bool CheckReadableSchema(SqliteConnection& connection) {
  const int version = SchemaVersion(connection);
  if (version > kSchemaVersion) RefuseNewer(connection, version);
  return version == kSchemaVersion;
}

}  // namespace keepstow::history
