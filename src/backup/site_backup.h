#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "backup/backup_run.h"
#include "backup/run_display.h"
#include "panel/control_panel_session.h"
#include "sitelist/password_store.h"
#include "sitelist/site_record.h"

namespace keepstow {

// The steps of a run that the window's run and the console runner share: its first and last
// log lines, the folder's preparation and one site's archive.

// Where a site stands in today's run: its place in the list, the list's length, today's date.
struct SitePlace {
  int n = 0;
  int N = 0;
  std::string dateStamp;
  // The addresses of the list on more than one line (see ListArchiveNames).
  std::shared_ptr<const std::set<std::string>> sharedAddresses;
};

// The login that goes into the site's archive names (see ArchiveLogin).
std::string ArchiveLoginAt(const SiteRecord& record, const SitePlace& place);

// SavedShrunk: saved, and less than half the size of the site's previous archive (a warning
// in the log says so).
enum class SiteOutcome { Saved, SavedShrunk, AlreadySaved };

// Why a run of the folder would have nothing to do, naming the folder (Windows-1251): there is
// no sites.ini, or the list holds no site (no line with an address). Nothing when there are
// sites. A list that cannot be read raises its error.
std::optional<std::string> NothingToRunMessage(const std::string& programFolder);

// Refuses a list that shows its passwords to others, logs the start, checks that no two lines
// of the list are one site or one archive name, removes the part files killed runs left of the
// listed sites' archives, and says how many sites the run goes through and under which date.
// The folder must be locked already.
SitePlace BeginRun(RunDisplay& display, const RunContext& context);
void LogRunFinished(RunDisplay& display, const RunContext& context);

// Today's archive of one site: skipped if saved already, else fetched, checked and saved.
// A failure propagates with nothing of a partial archive left behind.
SiteOutcome BackupSite(RunDisplay& display, ControlPanelSession& session, SitePasswordStore& store,
                       const RunContext& context, const SiteRecord& record, const SitePlace& place);

}  // namespace keepstow
