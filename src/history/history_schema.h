#pragma once

#include <string>
#include <string_view>

namespace keepstow::history {

class SqliteConnection;

// The history's file, inside the archives' folder.
inline constexpr std::string_view kHistoryFileName = "keepstow-history.sqlite";
std::string HistoryPath(std::string_view folder);

// Raised with each change of the tables, kept in PRAGMA user_version.
inline constexpr int kSchemaVersion = 1;

int SchemaVersion(SqliteConnection& connection);
// Creates the tables in a fresh database; refuses one written by a newer version, whose
// tables this one cannot know.
void CreateOrCheckSchema(SqliteConnection& connection);
// For readers: false for a database nobody has written yet; throws for a newer version.
bool CheckReadableSchema(SqliteConnection& connection);

}  // namespace keepstow::history
