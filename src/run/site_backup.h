#pragma once

#include <chrono>
#include <memory>

#include "base/errors.h"
#include "panel/control_panel_session.h"
#include "run/archive_download.h"
#include "run/archive_witness.h"
#include "run/run_engine.h"
#include "run/run_events.h"
#include "sitelist/password_store.h"

namespace keepstow {

// What one site's turn in a run needs besides its own line.
struct SiteTurn {
  const RunPlan& plan;
  std::chrono::sys_days today;  // the run's day, as the archive names carry it
  ArchiveWitness& witness;      // who saved the folder's archives
};

// A transfer cut short once the archive had begun to arrive: the connection's own message, then
// that the archive arrived incomplete and nothing was kept.
class ArchiveCutShort : public SiteError {
 public:
  using SiteError::SiteError;
};

// SavedShrunk: saved, and less than half the size of the site's previous archive.
enum class SiteOutcome { Saved, SavedShrunk, AlreadySaved };

// What became of the site's turn, and the archive of today it left in the folder.
struct SiteResult {
  SiteOutcome outcome = SiteOutcome::AlreadySaved;
  SiteArchive archive;
};

// Today's archive of one site: skipped if saved already, else fetched, checked and saved;
// then, with plan.keep, its archives beyond the newest `keep` removed. Tells each step to
// events. A failure propagates with nothing of a partial archive left behind, but for a
// transfer cut short (ArchiveCutShort) whose rest the panel can send: that download is left in
// `cut` for the site's next try to carry on with (given back there in the same variable), and
// stays there through a later try that fails before the rest begins to arrive.
SiteResult BackupSite(const SiteTurn& turn, const RunSite& site, ControlPanelSession& session,
                      SitePasswordStore& store, RunEvents& events,
                      std::unique_ptr<ArchiveDownload>& cut);

}  // namespace keepstow
