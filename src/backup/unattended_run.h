#pragma once

#include <functional>
#include <memory>
#include <string>

#include "backup/backup_run.h"
#include "backup/run_display.h"
#include "panel/control_panel_session.h"
#include "sitelist/password_store.h"

namespace keepstow {

// How a run without anyone watching deals with failures, old archives and slow panels.
struct UnattendedOptions {
  bool KeepGoing = false;  // a failing site does not end the run
  int Keep = 0;            // archives kept per site; 0 keeps them all
  int Jobs = 1;            // sites fetched at once
  // Asked after a failure, even with KeepGoing: true when going on makes no sense (nobody
  // can read the log any more).
  std::function<bool()> MustStop;
};

struct RunTally {
  int Saved = 0;
  int AlreadySaved = 0;
  int Failed = 0;
  int Shrunk = 0;        // saved, but less than half the size of the site's previous archive
  int NeverStarted = 0;  // sites of the list after a failure that ended the run
  bool Started = false;  // false when there was no list to go through
};

// What keeps the sites of a run apart. Each job slot (0 .. Jobs-1) fetches one site at a
// time; with several jobs the calls come from the jobs' own threads, except Tick.
class JobEnvironment {
 public:
  virtual ~JobEnvironment() = default;
  // A session for one site: its own cookies, connection and TLS session.
  virtual std::unique_ptr<ControlPanelSession> NewSession(int slot) = 0;
  // The site's archive is about to arrive in partPath.
  virtual void FetchStarting(int slot, const std::string& URL, const std::string& partPath) = 0;
  // The slot's site is over, whichever way; its part file is gone or named.
  virtual void JobEnded(int slot) = 0;
  // On the run's own thread, a few times a second while several jobs are under way.
  virtual void Tick() {}
};

// The daily run of the console runner: the window's run, with the options above. A site's
// failure is handed to context.SiteFailed while it is being handled (so that the caller can
// report it at once) and counted; only failures outside any site (the folder, the list)
// propagate. With several jobs each site's log lines reach the display together, once the
// site is over, in the order the sites finish; the store is asked on the run's own thread.
RunTally UnattendedRun(RunDisplay& display, JobEnvironment& jobs, SitePasswordStore& store,
                       const RunContext& context, const UnattendedOptions& options);

}  // namespace keepstow
