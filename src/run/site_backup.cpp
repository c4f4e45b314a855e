#include "run/site_backup.h"

#include <sys/stat.h>

#include <optional>

#include "base/ascii_text.h"
#include "base/errors.h"
#include "base/win1251.h"
#include "folder/archive_file.h"
#include "folder/archive_names.h"
#include "folder/archive_retention.h"
#include "folder/archive_sink.h"
#include "folder/list_archive_names.h"
#include "folder/shrink_warning.h"
#include "run/password_command.h"
#include "sitelist/site_list_file.h"

namespace keepstow {

namespace {

SiteError ControlCharacterError(int line) {
  return SiteError(Win1251FromUtf8("Адрес сайта в строке ") + Win1251Text(line) +
                   Win1251FromUtf8(" файла sites.ini содержит управляющие символы"));
}

// Today's archive counts as saved only as a non-empty regular file of its own: a link may lead
// anywhere and an empty file is no backup. Anything else at the name refuses the new archive
// with a message naming it.
std::optional<std::uint64_t> SavedArchiveSize(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.st_size);
}

// The list's own password column first; else the user's command, when there is one, else the
// password store.
std::string SitePassword(const RunPlan& plan, const SiteRecord& record, SitePasswordStore& store) {
  if (record.Password.empty() && plan.passwordCommand) {
    return PasswordFromCommand(*plan.passwordCommand, record.URL, record.Login);
  }
  return ResolvePassword(record, store);
}

// Fetches one site's archive into the folder; leaves nothing behind unless it is complete.
SiteArchive FetchArchive(ControlPanelSession& session, const RunSite& site, RunEvents& events,
                         const std::string& folder, const std::string& fileName) {
  ArchiveFile file(folder, fileName);
  CheckedArchiveSink sink(file, site.URL);
  events.ArchiveStarting(site, file.PartPath());
  try {
    session.FetchBackup(ParseSiteAddress(site.URL), sink);
  } catch (...) {
    session.Disconnect();
    throw;
  }
  session.Disconnect();
  sink.Commit();
  return SiteArchive{fileName, sink.Size(), sink.Sha256Hex()};
}

void RemoveOldArchivesOf(const SiteTurn& turn, const RunSite& site, const std::string& login,
                         RunEvents& events) {
  for (const RetentionStep& step :
       RemoveOldArchives(turn.plan.folder, site.URL, turn.dateStamp, turn.plan.keep, login)) {
    if (step.removed) {
      events.OldArchiveRemoved(site, step.text);
    } else {
      events.SiteWarning(site, step.text);
    }
  }
}

}  // namespace

SiteOutcome BackupSite(const SiteTurn& turn, const SiteRecord& record, const RunSite& site,
                       ControlPanelSession& session, SitePasswordStore& store, RunEvents& events) {
  events.SiteStarted(site);
  // A hand-edited list may hold a NUL or another control byte inside an address. Such a name
  // would be cut short or mangled on the way to the file system, and a cut name could stand
  // for a backup that was never made.
  if (HoldsByteBelowSpace(record.URL)) throw ControlCharacterError(site.n);
  const std::string login = ArchiveLogin(record, turn.sharedAddresses);
  const std::string fileName = BackupFileName(record.URL, turn.dateStamp, login);
  const std::string folder = turn.plan.folder;

  SiteOutcome outcome = SiteOutcome::AlreadySaved;
  // A name that is not a plain file name can never have been saved.
  const std::optional<std::uint64_t> savedSize =
      ArchiveFile::IsPlainFileName(fileName) ? SavedArchiveSize(folder + fileName) : std::nullopt;
  if (savedSize) {
    events.SiteSkipped(site, SiteArchive{fileName, *savedSize, {}});
  } else {
    // Without its password a site is not even connected to: a made-up one would only be
    // refused.
    const std::string password = SitePassword(turn.plan, record, store);
    events.SiteConnecting(site);
    session.OnWork = [&events, slot = site.slot](std::size_t bytes) {
      events.Received(slot, bytes);
    };
    session.OnBodyStart = [&events, slot = site.slot](std::optional<std::uint64_t> length) {
      events.BodyStarting(slot, length);
    };
    session.SignIn(ParseSiteAddress(record.URL), Win1251Text::FromListBytes(record.Login),
                   Win1251Text::FromListBytes(password));
    events.SiteConnected(site, session.WentPlainAfterTlsTry());
    const SiteArchive archive = FetchArchive(session, site, events, folder, fileName);
    events.SiteSaved(site, archive);
    outcome = SiteOutcome::Saved;
    if (const std::optional<Win1251Text> shrunk =
            ShrinkWarning(folder, record.URL, fileName, login)) {
      events.SiteShrunk(site, *shrunk);
      outcome = SiteOutcome::SavedShrunk;
    }
  }
  // Only once today's archive is safe: a failed site keeps all it has.
  if (turn.plan.keep > 0) RemoveOldArchivesOf(turn, site, login, events);
  return outcome;
}

}  // namespace keepstow
