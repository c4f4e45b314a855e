#include "status/folder_status.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/dir_handle.h"
#include "base/errors.h"
#include "history/history_error.h"
#include "history/history_time.h"
#include "sitelist/site_list_file.h"

namespace keepstow {

namespace {

std::vector<SiteRecord> ListedSites(const std::string& folder) {
  std::vector<SiteRecord> listed;
  if (!FileExists(SiteListPath(folder))) return listed;
  SiteRecordReader reader = ReadSiteRecords(folder);
  while (std::optional<SiteRecord> record = reader.Next()) {
    // A line without an address is no site, as a run sees it.
    if (!record->URL.empty()) listed.push_back(std::move(*record));
  }
  return listed;
}

}  // namespace

FolderFiles ArchiveFilesIn(const std::string& folder) {
  const DirHandle dir = OpenDir(folder.c_str());
  if (!dir) throw EInOutError::FromErrno(errno, folder);
  FolderFiles files;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!name.starts_with("backup_") || !name.ends_with(".tar.gz")) continue;
    struct stat info {};
    // Never through a link: a run never saves an archive as one.
    if (::lstat((folder + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.emplace(name, static_cast<std::uint64_t>(info.st_size));
  }
  return files;
}

FolderStatus ReadFolderStatus(const std::string& folder, std::chrono::sys_days today,
                              int maxAgeDays) {
  FolderStatus status;
  const std::vector<SiteRecord> listed = ListedSites(folder);
  std::vector<std::vector<history::SiteRecord>> records;
  try {
    history::HistoryReader reader(folder);
    records = reader.Records(HistoryKeys(listed));
  } catch (const history::HistoryError& e) {
    status.historyProblem = e.what();
    records.clear();
  }
  status.sites = SiteReports(listed, records, ArchiveFilesIn(folder), today, maxAgeDays);
  return status;
}

const SiteReport* FindSiteReport(const FolderStatus& status, const std::string& address,
                                 const std::string& login) {
  for (const SiteReport& site : status.sites) {
    if (site.address == address && site.login == login) return &site;
  }
  return nullptr;
}

std::chrono::sys_days LocalDayToday() {
  return history::LocalDay(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace keepstow
