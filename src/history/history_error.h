#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace keepstow::history {

// The history could not be opened, read or written. what() names the database file and
// carries SQLite's own message, both UTF-8; the caller words the warning around it, since a
// history that fails must never fail a backup.
class HistoryError : public std::runtime_error {
 public:
  HistoryError(std::string_view databasePath, std::string_view detail);
};

}  // namespace keepstow::history
