#include "history/run_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "history/history_error.h"
#include "history/history_schema.h"
#include "history/history_time.h"
#include "history/sqlite_connection.h"

namespace keepstow::history {

namespace {

// SQLite would create the file with the umask's mode and give the -wal and -shm files the
// same mode as the database. So the file is made here first, private from its first byte,
// and an older one left readable by others is made private too.
void CreatePrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw HistoryError(path, std::strerror(errno));
  struct stat info {};
  const bool widened = ::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0;
  const int chmodError = widened && ::fchmod(fd, 0600) != 0 ? errno : 0;
  ::close(fd);
  if (chmodError != 0) throw HistoryError(path, std::strerror(chmodError));
}

}  // namespace

RunHistory::RunHistory(std::string_view folder) : path_(HistoryPath(folder)) {
  CreatePrivateFile(path_);
  connection_ = std::make_unique<SqliteConnection>(path_, SqliteConnection::Access::kReadWrite);
  connection_->Execute("PRAGMA journal_mode = WAL");
  // With WAL, NORMAL keeps every committed record through a crash of the program; only a
  // power cut may lose the last few records (never an archive). A flush per site would
  // cost each site of a night's run a wait for the disk.
  connection_->Execute("PRAGMA synchronous = NORMAL");
  CreateOrCheckSchema(*connection_);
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
                          archive_name, size, sha256, message)
    SELECT id, program, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11 FROM runs WHERE id = ?1)sql");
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
  if (site.sha256Hex.empty()) {
    insert.BindNull(10);
  } else {
    insert.Bind(10, site.sha256Hex);
  }
  if (site.message.empty()) {
    insert.BindNull(11);
  } else {
    insert.Bind(11, site.message);
  }
  insert.Run();
  if (connection_->Changes() == 0) {
    throw HistoryError(path_, "no run " + std::to_string(runId));
  }
  transaction.Commit();
}

}  // namespace keepstow::history
