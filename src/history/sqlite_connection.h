#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace keepstow::history {

// One open SQLite connection; every failure becomes a HistoryError naming the file.
class SqliteConnection {
 public:
  enum class Access { kReadWrite, kReadOnly };
  SqliteConnection(std::string path, Access access);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  const std::string& Path() const { return path_; }
  void Execute(std::string_view sql);
  std::int64_t LastInsertId() const;
  // Rows the last statement inserted, changed or deleted.
  int Changes() const;
  [[noreturn]] void Fail() const;
  sqlite3* Handle() const { return db_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// A prepared statement: bind by position (from 1), step, read columns (from 0).
class SqliteStatement {
 public:
  SqliteStatement(SqliteConnection& connection, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& Bind(int index, std::int64_t value);
  SqliteStatement& BindNull(int index);
  // Back to before the first step, with no values bound: ready to be used again.
  void Reset();
  // True while there is a row to read.
  bool Step();
  void Run() {
    while (Step()) {
    }
  }
  std::string Text(int column) const;
  std::int64_t Integer(int column) const;
  bool IsNull(int column) const;
  bool IsInteger(int column) const;

 private:
  SqliteConnection& connection_;
  sqlite3_stmt* statement_ = nullptr;
};

// BEGIN on construction (IMMEDIATE for writing: take the write lock now rather than fail
// halfway), ROLLBACK unless Commit() was reached.
class SqliteTransaction {
 public:
  enum class Kind { kWrite, kRead };
  explicit SqliteTransaction(SqliteConnection& connection, Kind kind = Kind::kWrite);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void Commit();

 private:
  SqliteConnection& connection_;
  bool open_ = true;
};

}  // namespace keepstow::history
