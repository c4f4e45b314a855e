#include "history/run_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/calendar_day.h"
#include "base/unique_fd.h"
#include "history/history_error.h"
#include "history/history_files.h"
#include "history/history_schema.h"
#include "history/history_time.h"
#include "history/sqlite_connection.h"

namespace keepstow::history {

namespace {

// SQLite would create the file with the umask's mode and give the -wal and -shm files the
// same mode as the database. So the file is made here first, private from its first byte,
// and an older one left readable by others is made private too. Without following a link
// and without waiting: a FIFO opened without O_NONBLOCK would wait for a peer forever.
void CreatePrivateFile(const std::string& path) {
  const UniqueFd file(::open(
      path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (!file.Valid()) {
    const int error = errno;
    RegularFileStandsAt(path);  // names the link, socket or folder that refused the open
    throw HistoryError(path, SystemErrorUtf8(error));
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) throw HistoryError(path, SystemErrorUtf8(errno));
  if (!S_ISREG(info.st_mode)) throw HistoryError(path, NotRegularFileText(info.st_mode));
  if ((info.st_mode & 077) != 0 && ::fchmod(file.Get(), 0600) != 0) {
    throw HistoryError(path, SystemErrorUtf8(errno));
  }
}

// NULL rather than an empty text: "none" reads the same in the sqlite3 shell for every column.
void BindTextOrNull(SqliteStatement& statement, int index, const std::string& text) {
  if (text.empty()) {
    statement.BindNull(index);
  } else {
    statement.Bind(index, text);
  }
}

}  // namespace

RunHistory::RunHistory(std::string_view folder) : path_(HistoryPath(folder)) {
  CreatePrivateFile(path_);
  RefuseSpecialCompanions(path_);
  connection_ = std::make_unique<SqliteConnection>(path_, SqliteConnection::Access::kReadWrite);
  connection_->Execute("PRAGMA journal_mode = WAL");
  // With WAL, NORMAL keeps every committed record through a crash of the program; only a
  // power cut may lose the last few records (never an archive). A flush per site would
  // cost each site of a night's run a wait for the disk.
  connection_->Execute("PRAGMA synchronous = NORMAL");
  CreateOrUpdateSchema(*connection_);
}

RunHistory::~RunHistory() = default;

std::int64_t RunHistory::BeginRun(std::string_view program, std::chrono::sys_seconds startTime) {
  SqliteStatement insert(*connection_, "INSERT INTO runs(program, start_time) VALUES(?, ?)");
  insert.Bind(1, program).Bind(2, UtcText(startTime)).Run();
  return connection_->LastInsertId();
}

void RunHistory::RecordSite(std::int64_t runId, const SiteOutcome& site) {
  SqliteTransaction transaction(*connection_);
  SqliteStatement insert(*connection_, R"sql(
    INSERT INTO site_runs(run_id, program, address, login, day, start_time, end_time, outcome,
                          archive_name, size, sha256, message, warning, tries)
    SELECT id, program, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13 FROM runs
    WHERE id = ?1)sql");
  insert.Bind(1, runId)
      .Bind(2, site.address)
      .Bind(3, site.login)
      .Bind(4, DayText(LocalDay(site.start)))
      .Bind(5, UtcText(site.start))
      .Bind(6, UtcText(site.end))
      .Bind(7, OutcomeWord(site.outcome));
  if (site.archiveName.empty()) {
    insert.BindNull(8).BindNull(9);
  } else {
    insert.Bind(8, site.archiveName).Bind(9, static_cast<std::int64_t>(site.size));
  }
  BindTextOrNull(insert, 10, site.sha256Hex);
  BindTextOrNull(insert, 11, site.message);
  BindTextOrNull(insert, 12, site.warning);
  insert.Bind(13, static_cast<std::int64_t>(site.tries));
  insert.Run();
  if (connection_->Changes() == 0) {
    throw HistoryError(path_, "no run " + std::to_string(runId));
  }
  transaction.Commit();
}

void RunHistory::RecordCopy(std::int64_t runId, const CopyOutcome& copy) {
  SqliteStatement insert(*connection_, R"sql(
    INSERT INTO remote_copies(run_id, address, login, archive_name, place, time, outcome, size,
                              checked_by, message)
    VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10))sql");
  insert.Bind(1, runId)
      .Bind(2, copy.address)
      .Bind(3, copy.login)
      .Bind(4, copy.archiveName)
      .Bind(5, copy.place)
      .Bind(6, UtcText(copy.time))
      .Bind(7, std::string_view(copy.copied ? "copied" : "failed"))
      .Bind(8, static_cast<std::int64_t>(copy.size));
  BindTextOrNull(insert, 9, copy.checkedBy);
  BindTextOrNull(insert, 10, copy.message);
  insert.Run();
}

}  // namespace keepstow::history
