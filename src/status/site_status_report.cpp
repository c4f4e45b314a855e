#include "status/site_status_report.h"

#include <algorithm>
#include <set>

#include "folder/archive_retention.h"
#include "folder/archive_names.h"
#include "folder/list_archive_names.h"
#include "site/site_address.h"
#include "base/ascii_text.h"
#include "base/errors.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr std::string_view kArchiveEnd = ".tar.gz";

// The addresses listed on more than one line, whose archive names carry the login. Unlike a
// run, the status does not refuse a list with a line twice: it reports what there is.
std::set<std::string> SharedAddresses(const std::vector<SiteRecord>& listed) {
  std::map<std::string, int> lines;
  for (const SiteRecord& record : listed) {
    if (const auto name = ArchiveSiteNameOf(record)) ++lines[*name];
  }
  std::set<std::string> shared;
  for (const auto& [name, count] : lines) {
    if (count > 1) shared.insert(name);
  }
  return shared;
}

// The day in a dated archive name ("...YYYY.MM.DD.tar.gz").
std::chrono::sys_days DayOfName(const std::string& name) {
  const std::string date = name.substr(name.size() - kArchiveEnd.size() - 10, 10);
  const int y = std::stoi(date.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(date.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(date.substr(8, 2)));
  return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

std::optional<std::string> PrefixOf(const SiteRecord& record, const std::set<std::string>& shared) {
  if (!ArchiveSiteNameOf(record)) return std::nullopt;
  return ArchiveNamePrefix(record.URL, ArchiveLogin(record, shared));
}

std::optional<history::GoodArchive> NewestGood(const std::optional<std::string>& prefix,
                                               const std::vector<history::SiteRecord>& records,
                                               const FolderFiles& folder,
                                               std::chrono::sys_days today) {
  std::set<std::string> known;
  for (const auto& record : records) known.insert(record.archiveName);
  const auto isDated = [&](const std::string& name) {
    return prefix && IsDatedName(name, *prefix, kArchiveEnd);
  };

  std::optional<history::GoodArchive> newest;
  const auto consider = [&](const std::string& name, std::chrono::sys_days day) {
    const auto file = folder.find(name);
    if (file == folder.end() || day > today) return;
    if (!newest || day > newest->day || (day == newest->day && name > newest->name)) {
      newest = history::GoodArchive{day, name, file->second};
    }
  };
  for (const auto& record : records) {
    if (record.outcome == history::Outcome::kFailed || record.archiveName.empty()) continue;
    // Named by the date the run gave it, which is the day it holds.
    consider(record.archiveName,
             isDated(record.archiveName) ? DayOfName(record.archiveName) : record.day);
  }
  for (const auto& [name, size] : folder) {
    if (isDated(name) && !known.contains(name)) consider(name, DayOfName(name));
  }
  return newest;
}

}  // namespace

std::vector<history::SiteKey> HistoryKeys(const std::vector<SiteRecord>& listed) {
  std::vector<history::SiteKey> keys;
  for (const SiteRecord& record : listed) {
    keys.push_back({Utf8FromWin1251(record.URL), Utf8FromWin1251(record.Login)});
  }
  return keys;
}

std::vector<SiteReport> SiteReports(const std::vector<SiteRecord>& listed,
                                    const std::vector<std::vector<history::SiteRecord>>& history,
                                    const FolderFiles& folder, std::chrono::sys_days today,
                                    int maxAgeDays) {
  const std::set<std::string> shared = SharedAddresses(listed);
  std::vector<SiteReport> reports;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    static const std::vector<history::SiteRecord> kNone;
    const auto& records = i < history.size() ? history[i] : kNone;
    const history::SiteStatus runs = history::SiteStatusFrom(records, today, maxAgeDays);

    SiteReport report;
    report.address = listed[i].URL;
    report.login = listed[i].Login;
    const auto siteName = ArchiveSiteNameOf(listed[i]);
    report.sharedAddress = siteName && shared.contains(*siteName);
    report.newestGood = NewestGood(PrefixOf(listed[i], shared), records, folder, today);
    report.failedInRow = runs.failedInRow;
    report.lastFailure = runs.lastFailure;
    if (report.newestGood) {
      report.ageDays = static_cast<int>((today - report.newestGood->day).count());
      report.stale = report.ageDays > std::max(maxAgeDays, 0);
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace keepstow
