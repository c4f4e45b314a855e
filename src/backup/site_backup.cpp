#include "backup/site_backup.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "backup/archive_file.h"
#include "backup/archive_sink.h"
#include "backup/checksum_file.h"
#include "backup/shrink_warning.h"
#include "backup/stale_part_files.h"
#include "base/errors.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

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

const LogTexts& Texts() {
  static const LogTexts texts;
  return texts;
}

// Fetches one site's archive into the folder; leaves nothing behind unless it is complete.
void FetchArchive(ControlPanelSession& session, const RunContext& context, const std::string& URL,
                  const std::string& fileName) {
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

// The files today's run may write, the archives and their checksum files: their part files
// left by a killed run are ours to remove.
std::set<std::string> TodaysArchiveNames(const std::string& programFolder,
                                         const std::string& dateStamp) {
  std::set<std::string> names;
  SiteRecordReader records = ReadSiteRecords(programFolder);
  while (const std::optional<SiteRecord> record = records.Next()) {
    std::string fileName;
    try {
      fileName = BackupFileName(record->URL, dateStamp);
    } catch (const SiteError&) {
      continue;  // an address that is no address has no archive; its site fails on its turn
    }
    if (!ArchiveFile::IsPlainFileName(fileName)) continue;
    names.insert(fileName + std::string(kChecksumSuffix));
    names.insert(std::move(fileName));
  }
  return names;
}

}  // namespace

SitePlace BeginRun(RunDisplay& display, const RunContext& context) {
  display.SetCommandsEnabled(false);
  display.ClearLog();
  display.AppendLog(context.LongTimeText() + Texts().started);
  SitePlace place;
  place.n = 1;
  place.N = display.ListedSiteCount();
  place.dateStamp = DateStamp(context.Today());
  RemoveStalePartFiles(context.ProgramFolder,
                       TodaysArchiveNames(context.ProgramFolder, place.dateStamp));
  return place;
}

void LogRunFinished(RunDisplay& display, const RunContext& context) {
  display.AppendLog("");
  display.AppendLog(context.LongTimeText() + Texts().finished);
}

SiteOutcome BackupSite(RunDisplay& display, ControlPanelSession& session, SitePasswordStore& store,
                       const RunContext& context, const SiteRecord& record,
                       const SitePlace& place) {
  const LogTexts& texts = Texts();
  const auto T = [&] { return context.LongTimeText(); };
  display.AppendLog("");
  // Each record stands on its own line, so n is also its line number.
  if (HoldsControlCharacter(record.URL)) throw ControlCharacterError(place.n);
  const std::string fileName = BackupFileName(record.URL, place.dateStamp);
  const std::string position =
      "  (" + std::to_string(place.n) + texts.of + std::to_string(place.N) + ")";
  // A name that is not a plain file name can never have been saved.
  if (ArchiveFile::IsPlainFileName(fileName) && FileExists(context.ProgramFolder + fileName)) {
    display.AppendLog(T() + texts.alreadySaved + record.URL + position);
    return SiteOutcome::AlreadySaved;
  }
  display.AppendLog(T() + texts.connecting + record.URL + position);
  display.SetTitle(ProgressTitle(place.n, place.N, context.BaseTitle));
  session.SignIn(record.URL, record.Login, ResolvePassword(record, store));
  display.AppendLog(T() + texts.connected);
  display.PumpEvents();
  FetchArchive(session, context, record.URL, fileName);
  display.AppendLog(T() + texts.received);
  display.AppendLog(T() + texts.saved);
  const std::optional<std::string> shrunk =
      ShrinkWarning(context.ProgramFolder, record.URL, fileName);
  if (shrunk) display.AppendLog(T() + ":  " + *shrunk);
  display.PumpEvents();
  return shrunk ? SiteOutcome::SavedShrunk : SiteOutcome::Saved;
}

}  // namespace keepstow
