#pragma once

namespace keepstow::history {

class SqliteConnection;

// Raised with each change of the tables, kept in PRAGMA user_version. Version 2 added each
// entry's warning and the index by archive name, 3 the second copies, 4 each site's tries.
inline constexpr int kSchemaVersion = 4;
// The oldest version a reader still reads as it is; the writer brings it up to date.
inline constexpr int kOldestReadableSchema = 1;

int SchemaVersion(SqliteConnection& connection);
// Creates the tables in a fresh database and brings an older one up to date, in one
// transaction; refuses one written by a newer version, whose tables this one cannot know.
void CreateOrUpdateSchema(SqliteConnection& connection);
// For readers: the version to read by, 0 for a database nobody has written yet; throws for a
// newer version.
int ReadableSchemaVersion(SqliteConnection& connection);

}  // namespace keepstow::history
