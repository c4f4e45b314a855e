/*
 * Builds the status of a folder from one snapshot of its archives and one history reader, both
 * shared by the reports of its sites. A history that does not open is noted in the result and the
 * reports go on without it, while errors of the list or the folder itself reach the caller. The
 * lookups work on the finished status and read nothing more.
 */
#include "status/folder_status.h"

#include <memory>

#include "base/win1251.h"
#include "history/history_error.h"
#include "history/unrecorded_mark.h"

namespace keepstow {

FolderStatus ReadFolderStatus(const std::string& folder, std::chrono::sys_days today,
                              int maxAgeDays, const std::optional<std::string>& copyPlace) {
  return ReadFolderStatus(folder, ReadListedSites(folder), today, maxAgeDays, copyPlace);
}

FolderStatus ReadFolderStatus(const std::string& folder, const std::vector<ListedSite>& listed,
                              std::chrono::sys_days today, int maxAgeDays,
                              const std::optional<std::string>& copyPlace) {
  FolderStatus status;
  const FolderArchives archives = FolderArchives::Read(folder);
  std::unique_ptr<history::HistoryReader> history;
  try {
    history = std::make_unique<history::HistoryReader>(folder);
  } catch (const history::HistoryError& e) {
    status.cannotVouch = std::string("история запусков не читается: ") + e.what();
  }
  // There is room for one reason only: an unreadable history wins, and the mark is looked for only
  // when the history opened.
  if (!status.cannotVouch) {
    if (const std::optional<std::string> mark = history::UnrecordedMark(folder)) {
      status.cannotVouch =
          "запуск не смог записать историю, сбои того запуска неизвестны: " + *mark;
    }
  }
  for (const ListedSite& site : listed) {
    // Sites without an address get no report, so positions in status.sites need not match those in
    // listed.
    if (!site.HasAddress()) continue;
    status.sites.push_back(
        ReportSite(site, folder, archives, history.get(), today, maxAgeDays, copyPlace));
  }
  if (history) status.skippedEntries = history->SkippedEntries();
  return status;
}

const SiteReport* FindSiteReport(const FolderStatus& status, const Win1251Text& address,
                                 const Win1251Text& login) {
  // The result points into status.sites, so it lasts only as long as that vector stays unchanged.
  for (const SiteReport& report : status.sites) {
    if (report.site.record.address == address && report.site.record.login == login) return &report;
  }
  return nullptr;
}

std::vector<std::string> StaleSiteNames(const FolderStatus& status) {
  std::vector<std::string> names;
  for (const SiteReport& report : status.sites) {
    if (report.stale) names.push_back(Utf8FromWin1251(report.site.Name()));
  }
  return names;
}

}  // namespace keepstow
