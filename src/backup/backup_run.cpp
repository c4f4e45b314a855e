/*
 * Backs up the listed sites in turn and builds the names their archives get. BackupRun takes the
 * folder lock, begins the run, gives each record a session of its own, then restores the commands
 * and the title. An exception from a site ends the whole run and skips that restoring, which
 * EndFailedRun does instead.
 */
#include "backup/backup_run.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "backup/folder_lock.h"
#include "backup/site_backup.h"
#include "panel/site_address.h"
#include "sitelist/native_path.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

std::string DateStamp(std::chrono::year_month_day date) {
  char text[32];
  // Zero padding gives month and day a fixed width, so names sort by date: 7 March 2024 becomes
  // "2024.03.07".
  std::snprintf(text, sizeof text, "%d.%02u.%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::chrono::year_month_day LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 2 mean March 2024.
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

// SiteArchives finds old archives by this same prefix, so a change here stops it from matching
// those already in the folder.
std::string ArchiveNamePrefix(const std::string& URL, const std::string& login) {
  std::string prefix = "backup_" + NativeFileName(ArchiveSiteName(URL)) + "_";
  if (!login.empty()) prefix += NativeFileName(login) + "_";
  return prefix;
}

std::string BackupFileName(const std::string& URL, const std::string& dateStamp,
                           const std::string& login) {
  return ArchiveNamePrefix(URL, login) + dateStamp + ".tar.gz";
}

std::string ProgressTitle(int n, int N, const std::string& baseTitle) {
  return std::to_string(n) + Win1251FromUtf8(" из ") + std::to_string(N) + " - " + baseTitle;
}

void BackupRun(RunDisplay& display, const SessionFactory& newSession, SitePasswordStore& store,
               const RunContext& context) {
  // Without a list file the run ends silently, before the lock is taken or the display touched.
  if (!FileExists(SiteListPath(context.ProgramFolder))) return;
  // Before anything changes or shows: a second run on the folder stops here.
  const FolderLock folderLock(context.ProgramFolder);
  SitePlace place = BeginRun(display, context);

  SiteRecordReader records = ReadSiteRecords(context.ProgramFolder);
  while (const std::optional<SiteRecord> record = records.Next()) {
    try {
      // The session is a temporary, destroyed when this call ends, so no two sites share one.
      BackupSite(display, *newSession(), store, context, *record, place);
    } catch (...) {
      // Told before the rethrow, while the record that failed is still known.
      if (context.SiteFailed) context.SiteFailed(record->URL);
      throw;
    }
    ++place.n;
  }

  LogRunFinished(display, context);
  display.SetCommandsEnabled(true);
  display.SetTitle(context.BaseTitle);
}

void EndFailedRun(RunDisplay& display, const RunContext& context) {
  display.SetCommandsEnabled(true);
  display.SetTitle(context.BaseTitle);
}

}  // namespace keepstow
