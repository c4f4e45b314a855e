#include "history/history_schema.h"

#include <string>
#include <string_view>

#include "history/history_error.h"
#include "history/sqlite_connection.h"

namespace keepstow::history {

namespace {

// No password column, on purpose: the history is readable by anyone with the folder's
// backup copies, and a password has no business outside the credential store.
// The tables as version 2 had them: a new history then takes the later versions' steps.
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
  message TEXT,
  warning TEXT
);
CREATE INDEX site_runs_by_site ON site_runs(address, login, id);
CREATE INDEX site_runs_by_archive ON site_runs(archive_name);
)sql";

// From version 1: the run's warnings about the site, and finding who saved an archive.
constexpr std::string_view kFromVersion1 = R"sql(
ALTER TABLE site_runs ADD COLUMN warning TEXT;
CREATE INDEX site_runs_by_archive ON site_runs(archive_name);
)sql";

// From version 2: the second copies of the archives, made elsewhere. The place is kept as
// messages show it, never with a password written into it.
constexpr std::string_view kFromVersion2 = R"sql(
CREATE TABLE remote_copies(
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  address TEXT NOT NULL,
  login TEXT NOT NULL,
  archive_name TEXT NOT NULL,
  place TEXT NOT NULL,
  time TEXT NOT NULL,
  outcome TEXT NOT NULL CHECK(outcome IN ('copied', 'failed')),
  size INTEGER,
  checked_by TEXT,
  message TEXT
);
CREATE INDEX remote_copies_by_archive ON remote_copies(archive_name, place);
CREATE INDEX remote_copies_by_site ON remote_copies(address, login, id);
)sql";

// From version 3: how many tries the run made at the site (none for the entries before).
constexpr std::string_view kFromVersion3 = R"sql(
ALTER TABLE site_runs ADD COLUMN tries INTEGER;
)sql";

// A newer version's tables this one cannot know; a version below zero no version wrote.
void RefuseUnknown(SqliteConnection& connection, int version) {
  if (version > kSchemaVersion) {
    throw HistoryError(connection.Path(), "written by a newer version (schema " +
                                              std::to_string(version) + ", this one knows " +
                                              std::to_string(kSchemaVersion) + ")");
  }
  if (version < 0) {
    throw HistoryError(connection.Path(), "unknown schema " + std::to_string(version));
  }
}

}  // namespace

int SchemaVersion(SqliteConnection& connection) {
  SqliteStatement statement(connection, "PRAGMA user_version");
  return statement.Step() ? static_cast<int>(statement.Integer(0)) : 0;
}

void CreateOrUpdateSchema(SqliteConnection& connection) {
  SqliteTransaction transaction(connection);
  const int version = SchemaVersion(connection);
  if (version == kSchemaVersion) return;
  RefuseUnknown(connection, version);
  if (version == 0) connection.Execute(kCreateTables);
  if (version == 1) connection.Execute(kFromVersion1);
  // Version 2's tables, fresh or brought up to date, take each later step.
  if (version <= 2) connection.Execute(kFromVersion2);
  connection.Execute(kFromVersion3);
  connection.Execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  transaction.Commit();
}

int ReadableSchemaVersion(SqliteConnection& connection) {
  const int version = SchemaVersion(connection);
  RefuseUnknown(connection, version);
  return version;
}

}  // namespace keepstow::history
