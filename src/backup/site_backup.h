#pragma once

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
};

// SavedShrunk: saved, and less than half the size of the site's previous archive (a warning
// in the log says so).
enum class SiteOutcome { Saved, SavedShrunk, AlreadySaved };

// Refuses a list that shows its passwords to others, logs the start, removes the part files a
// killed run left of today's archives, and says how many sites the run goes through and under
// which date. The folder must be locked already.
SitePlace BeginRun(RunDisplay& display, const RunContext& context);
void LogRunFinished(RunDisplay& display, const RunContext& context);

// Today's archive of one site: skipped if saved already, else fetched, checked and saved.
// A failure propagates with nothing of a partial archive left behind.
SiteOutcome BackupSite(RunDisplay& display, ControlPanelSession& session, SitePasswordStore& store,
                       const RunContext& context, const SiteRecord& record, const SitePlace& place);

}  // namespace keepstow
