#include "backup/backup_run.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <utility>

#include "backup/archive_file.h"
#include "backup/archive_sink.h"
#include "backup/folder_lock.h"
#include "backup/site_address.h"
#include "backup/stale_part_files.h"
#include "base/errors.h"
#include "sitelist/native_path.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

std::string DateStamp(std::chrono::year_month_day date) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02u.%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::chrono::year_month_day LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

std::string BackupFileName(const std::string& URL, const std::string& dateStamp) {
  return "backup_" + NativeFileName(ArchiveSiteName(URL)) + "_" + dateStamp + ".tar.gz";
}

std::string ProgressTitle(int n, int N, const std::string& baseTitle) {
  return std::to_string(n) + Win1251FromUtf8(" из ") + std::to_string(N) + " - " + baseTitle;
}

namespace {

// A hand-edited list may hold a NUL or another control byte inside an address. Such a name
// would be cut short or mangled on the way to the file system, and a cut name could stand
// for a backup that was never made.
bool HoldsControlCharacter(const std::string& URL) {
  return std::any_of(URL.begin(), URL.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

SiteError ControlCharacterError(int line) {
  return SiteError(Win1251FromUtf8("Адрес сайта в строке ") + std::to_string(line) +
                   Win1251FromUtf8(" файла sites.ini содержит управляющие символы"));
}

// The run's log texts, turned into the log's encoding once.
struct LogTexts {
  std::string started = Win1251FromUtf8(":  Скачивание резервных копий начато");
  std::string alreadySaved = Win1251FromUtf8(":  Уже есть резервная копия сайта ");
  std::string connecting = Win1251FromUtf8(":  Подключение к сайту ");
  std::string of = Win1251FromUtf8(" из ");
  std::string connected = Win1251FromUtf8(":  Подключено");
  std::string received = Win1251FromUtf8(":  Резервная копия получена");
  std::string saved = Win1251FromUtf8(":  Резервная копия сохранена");
  std::string finished = Win1251FromUtf8(":  Скачивание резервных копий завершено");
};

// Fetches one site's archive into the folder; leaves nothing behind unless it is complete.
void FetchArchive(ControlPanelSession& session, const RunContext& context,
                  const std::string& URL, const std::string& fileName) {
  ArchiveFile file(context.ProgramFolder, fileName);
  CheckedArchiveSink sink(file, URL);
  if (context.FetchStarting) context.FetchStarting(URL, file.PartPath());
  try {
    session.FetchBackup(URL, sink);
  } catch (...) {
    session.Disconnect();
    throw;
  }
  session.Disconnect();
  sink.Commit();
}

// The archives today's run may write: their part files left by a killed run are ours to remove.
std::set<std::string> TodaysArchiveNames(const std::string& programFolder,
                                         const std::string& dateStamp) {
  std::set<std::string> names;
  SiteRecordReader records = ReadSiteRecords(programFolder);
  while (const std::optional<SiteRecord> record = records.Next()) {
    std::string fileName = BackupFileName(record->URL, dateStamp);
    if (ArchiveFile::IsPlainFileName(fileName)) names.insert(std::move(fileName));
  }
  return names;
}

}  // namespace

void BackupRun(RunDisplay& display, ControlPanelSession& session, SitePasswordStore& store,
               const RunContext& context) {
  if (!FileExists(SiteListPath(context.ProgramFolder))) return;
  // Before anything changes or shows: a second run on the folder stops here.
  const FolderLock folderLock(context.ProgramFolder);
  static const LogTexts texts;
  const auto T = [&] { return context.LongTimeText(); };

  display.SetCommandsEnabled(false);
  display.ClearLog();
  display.AppendLog(T() + texts.started);
  int n = 1;
  const int N = display.ListedSiteCount();
  const std::string dateStamp = DateStamp(context.Today());
  RemoveStalePartFiles(context.ProgramFolder, TodaysArchiveNames(context.ProgramFolder, dateStamp));

  SiteRecordReader records = ReadSiteRecords(context.ProgramFolder);
  while (const std::optional<SiteRecord> record = records.Next()) {
    display.AppendLog("");
    try {
      // Each record stands on its own line, so n is also its line number.
      if (HoldsControlCharacter(record->URL)) throw ControlCharacterError(n);
      const std::string fileName = BackupFileName(record->URL, dateStamp);
      const std::string position = "  (" + std::to_string(n) + texts.of + std::to_string(N) + ")";
      // A name that is not a plain file name can never have been saved.
      if (ArchiveFile::IsPlainFileName(fileName) && FileExists(context.ProgramFolder + fileName)) {
        display.AppendLog(T() + texts.alreadySaved + record->URL + position);
      } else {
        display.AppendLog(T() + texts.connecting + record->URL + position);
        display.SetTitle(ProgressTitle(n, N, context.BaseTitle));
        session.SignIn(record->URL, record->Login, ResolvePassword(*record, store));
        display.AppendLog(T() + texts.connected);
        display.PumpEvents();
        FetchArchive(session, context, record->URL, fileName);
        display.AppendLog(T() + texts.received);
        display.AppendLog(T() + texts.saved);
        display.PumpEvents();
      }
    } catch (...) {
      if (context.SiteFailed) context.SiteFailed(record->URL);
      throw;
    }
    ++n;
  }

  display.AppendLog("");
  display.AppendLog(T() + texts.finished);
  display.SetCommandsEnabled(true);
  display.SetTitle(context.BaseTitle);
}

void EndFailedRun(RunDisplay& display, const RunContext& context) {
  display.SetCommandsEnabled(true);
  display.SetTitle(context.BaseTitle);
}

}  // namespace keepstow
