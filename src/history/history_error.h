#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace keepstow::history {

// "<file>: <what is wrong>", the one form in which the history names a problem with a file.
std::string FileProblemText(std::string_view path, std::string_view detail);

// The history could not be opened, read or written. what() names the database file and
// carries SQLite's own message or what stands in the file's place, both UTF-8; the caller
// words the warning around it, since a history that fails must never fail a backup.
class HistoryError : public std::runtime_error {
 public:
  HistoryError(std::string_view databasePath, std::string_view detail);
};

}  // namespace keepstow::history
