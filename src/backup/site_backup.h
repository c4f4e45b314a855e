#pragma once

#include <memory>
#include <set>
#include <string>

#include "backup/backup_run.h"
#include "backup/control_panel_session.h"
#include "backup/run_display.h"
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

// Logs the start, checks that no two lines of the list are one site or one archive name,
// removes the part files a killed run left of today's archives, and says how many sites the
// run goes through and under which date. The folder must be locked already.
SitePlace BeginRun(RunDisplay& display, const RunContext& context);
void LogRunFinished(RunDisplay& display, const RunContext& context);

// Today's archive of one site: skipped if saved already, else fetched, checked and saved.
// A failure propagates with nothing of a partial archive left behind.
SiteOutcome BackupSite(RunDisplay& display, ControlPanelSession& session, SitePasswordStore& store,
                       const RunContext& context, const SiteRecord& record, const SitePlace& place);

}  // namespace keepstow
