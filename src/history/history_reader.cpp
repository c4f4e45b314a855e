#include "history/history_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "history/history_error.h"
#include "history/history_schema.h"
#include "history/history_time.h"
#include "history/sqlite_connection.h"

namespace keepstow::history {

HistoryReader::HistoryReader(std::string_view folder) : path_(HistoryPath(folder)) {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throw HistoryError(path_, std::strerror(errno));
  }
  connection_ = std::make_unique<SqliteConnection>(path_, SqliteConnection::Access::kReadOnly);
  if (!CheckReadableSchema(*connection_)) connection_.reset();
}

HistoryReader::~HistoryReader() = default;

std::vector<SiteStatus> HistoryReader::Status(const std::vector<SiteKey>& sites,
                                              std::chrono::sys_days today, int maxAgeDays) {
  std::vector<SiteStatus> statuses;
  statuses.reserve(sites.size());
  for (const auto& records : Records(sites)) {
    statuses.push_back(SiteStatusFrom(records, today, maxAgeDays));
  }
  return statuses;
}

std::vector<std::vector<SiteRecord>> HistoryReader::Records(const std::vector<SiteKey>& sites) {
  std::vector<std::vector<SiteRecord>> records(sites.size());
  if (!connection_) return records;
  // One read transaction, so every site is seen as of the same committed moment.
  SqliteTransaction snapshot(*connection_, SqliteTransaction::Kind::kRead);
  for (std::size_t i = 0; i < sites.size(); ++i) records[i] = RecordsOf(sites[i]);
  snapshot.Commit();
  return records;
}

std::vector<SiteRecord> HistoryReader::RecordsOf(const SiteKey& site) {
  SqliteStatement select(*connection_, R"sql(
    SELECT run_id, day, outcome, archive_name, size, message FROM site_runs
    WHERE address = ?1 AND login = ?2 ORDER BY id)sql");
  select.Bind(1, site.address).Bind(2, site.login);
  std::vector<SiteRecord> records;
  while (select.Step()) {
    const auto day = DayFromText(select.Text(1));
    const auto outcome = OutcomeFromWord(select.Text(2));
    if (!day || !outcome) throw HistoryError(path_, "unreadable entry for " + site.address);
    records.push_back(SiteRecord{select.Integer(0), *day, *outcome, select.Text(3),
                                 static_cast<std::uint64_t>(select.Integer(4)), select.Text(5)});
  }
  return records;
}

}  // namespace keepstow::history
