#pragma once

#include <cstdint>
#include <functional>

#include "backup/backup_run.h"
#include "backup/control_panel_session.h"
#include "backup/run_display.h"
#include "sitelist/password_store.h"

namespace keepstow {

// How a run without anyone watching deals with failures and old archives.
struct UnattendedOptions {
  bool KeepGoing = false;  // a failing site does not end the run
  int Keep = 0;            // archives kept per site; 0 keeps them all
  // Asked after a failure, even with KeepGoing: true when going on makes no sense (nobody
  // can read the log any more).
  std::function<bool()> MustStop;
};

struct RunTally {
  int Saved = 0;
  int AlreadySaved = 0;
  int Failed = 0;
  int Shrunk = 0;        // saved, but less than half the size of the site's previous archive
  bool Started = false;  // false when there was no list to go through
};

// The daily run of the console runner: the window's run, with the options above. A site's
// failure is handed to context.SiteFailed while it is being handled (so that the caller can
// report it at once) and counted; only failures outside any site (the folder, the list)
// propagate.
RunTally UnattendedRun(RunDisplay& display, ControlPanelSession& session, SitePasswordStore& store,
                       const RunContext& context, const UnattendedOptions& options);

}  // namespace keepstow
