#include "backup/site_backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "backup/archive_file.h"
#include "backup/archive_retention.h"
#include "backup/archive_sink.h"
#include "backup/list_archive_names.h"
#include "backup/password_command.h"
#include "backup/shrink_warning.h"
#include "backup/stale_part_files.h"
#include "base/ascii_text.h"
#include "base/errors.h"
#include "integrity/checksum_file.h"
#include "sitelist/native_path.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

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

// The list's own password column first; else the user's command, when there is one, else the
// password store.
std::string SitePassword(const RunContext& context, const SiteRecord& record,
                         SitePasswordStore& store) {
  if (record.Password.empty() && context.PasswordCommand) {
    return PasswordFromCommand(*context.PasswordCommand, record.URL, record.Login);
  }
  return ResolvePassword(record, store);
}

// Once per site, when its panel had no TLS to offer: the user decides whether that is fine.
std::string PlainHttpWarning(const std::string& URL) {
  return Win1251FromUtf8("Внимание: сайт ") + URL +
         Win1251FromUtf8(
             " не ответил по HTTPS, пароль передан без шифрования. Чтобы разрешить "
             "это и не видеть предупреждения, запишите адрес сайта как http://") +
         URL;
}

// Today's archive counts as saved only as a non-empty regular file of its own: a link may lead
// anywhere and an empty file is no backup. Anything else at the name refuses the new archive
// with a message naming it.
bool IsSavedArchive(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

std::vector<SiteRecord> AllRecords(const std::string& programFolder) {
  std::vector<SiteRecord> all;
  SiteRecordReader records = ReadSiteRecords(programFolder);
  while (std::optional<SiteRecord> record = records.Next()) all.push_back(std::move(*record));
  return all;
}

}  // namespace

std::optional<std::string> NothingToRunMessage(const std::string& programFolder) {
  if (!FileExists(SiteListPath(programFolder))) {
    return Win1251FromUtf8("В папке ") + PathForDisplay(programFolder) +
           Win1251FromUtf8(" нет списка сайтов sites.ini: добавьте сайты в окне программы");
  }
  bool anySite = false;
  ReadSiteListEntries(programFolder,
                      [&](const std::string& URL, const std::string&) { anySite |= !URL.empty(); });
  if (anySite) return std::nullopt;
  return Win1251FromUtf8("В списке сайтов ") + PathForDisplay(SiteListPath(programFolder)) +
         Win1251FromUtf8(" нет ни одного сайта");
}

SitePlace BeginRun(RunDisplay& display, const RunContext& context) {
  RefuseReadableSecrets(context.ProgramFolder);
  display.SetCommandsEnabled(false);
  display.ClearLog();
  display.AppendLog(context.LongTimeText() + Texts().started);
  SitePlace place;
  place.n = 1;
  place.N = display.ListedSiteCount();
  place.dateStamp = DateStamp(context.Today());
  ListArchiveNames names = ArchiveNamesOfList(AllRecords(context.ProgramFolder), place.dateStamp);
  place.sharedAddresses =
      std::make_shared<const std::set<std::string>>(std::move(names.sharedAddresses));
  RemoveStalePartFiles(context.ProgramFolder, names.sitePrefixes);
  return place;
}

std::string ArchiveLoginAt(const SiteRecord& record, const SitePlace& place) {
  if (!place.sharedAddresses) return {};
  return ArchiveLogin(record, *place.sharedAddresses);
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
  // A hand-edited list may hold a NUL or another control byte inside an address. Such a name
  // would be cut short or mangled on the way to the file system, and a cut name could stand
  // for a backup that was never made.
  if (HoldsByteBelowSpace(record.URL)) throw ControlCharacterError(place.n);
  const std::string login = ArchiveLoginAt(record, place);
  const std::string fileName = BackupFileName(record.URL, place.dateStamp, login);
  const std::string position =
      "  (" + std::to_string(place.n) + texts.of + std::to_string(place.N) + ")";
  // A name that is not a plain file name can never have been saved.
  if (ArchiveFile::IsPlainFileName(fileName) && IsSavedArchive(context.ProgramFolder + fileName)) {
    display.AppendLog(T() + texts.alreadySaved + record.URL + position);
    return SiteOutcome::AlreadySaved;
  }
  // Without its password a site is not even connected to: a made-up one would only be refused.
  const std::string password = SitePassword(context, record, store);
  display.AppendLog(T() + texts.connecting + record.URL + position);
  display.SetTitle(ProgressTitle(place.n, place.N, context.BaseTitle));
  session.SignIn(record.URL, record.Login, password);
  display.AppendLog(T() + texts.connected);
  if (session.WentPlainAfterTlsTry(record.URL)) {
    display.AppendLog(T() + ":  " + PlainHttpWarning(record.URL));
  }
  display.PumpEvents();
  FetchArchive(session, context, record.URL, fileName);
  display.AppendLog(T() + texts.received);
  display.AppendLog(T() + texts.saved);
  const std::optional<std::string> shrunk =
      ShrinkWarning(context.ProgramFolder, record.URL, fileName, login);
  if (shrunk) display.AppendLog(T() + ":  " + *shrunk);
  display.PumpEvents();
  return shrunk ? SiteOutcome::SavedShrunk : SiteOutcome::Saved;
}

}  // namespace keepstow
