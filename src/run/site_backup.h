#pragma once

#include <set>
#include <string>

#include "panel/control_panel_session.h"
#include "run/run_engine.h"
#include "run/run_events.h"
#include "sitelist/password_store.h"
#include "sitelist/site_record.h"

namespace keepstow {

// What one site's turn in a run needs besides its own line.
struct SiteTurn {
  const RunPlan& plan;
  std::string dateStamp;  // today's, as the archive names carry it
  // The addresses of the list on more than one line (see ListArchiveNames).
  std::set<std::string> sharedAddresses;
};

// SavedShrunk: saved, and less than half the size of the site's previous archive.
enum class SiteOutcome { Saved, SavedShrunk, AlreadySaved };

// Today's archive of one site: skipped if saved already, else fetched, checked and saved;
// then, with plan.keep, its archives beyond the newest `keep` removed. Tells each step to
// events. A failure propagates with nothing of a partial archive left behind.
SiteOutcome BackupSite(const SiteTurn& turn, const SiteRecord& record, const RunSite& site,
                       ControlPanelSession& session, SitePasswordStore& store, RunEvents& events);

}  // namespace keepstow
