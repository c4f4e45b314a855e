#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/win1251_text.h"
#include "copy/copy_target.h"
#include "panel/control_panel_session.h"
#include "run/run_events.h"
#include "run/run_tally.h"
#include "sitelist/password_store.h"

namespace keepstow {

// What a run is asked to do, whoever starts it.
struct RunPlan {
  std::string folder;      // native path, ends with a separator
  int jobs = 1;            // sites fetched at once
  bool keepGoing = false;  // a failing site does not keep the others from starting
  int keep = 0;            // archives kept per site; 0 keeps them all
  // A command that gives the password of a site whose list line holds none, asked instead of
  // the password store (see PasswordFromCommand); for runs without a desktop.
  std::optional<std::string> passwordCommand;
  // Where each archive is copied besides, through rclone: none keeps the folder's copy alone.
  std::optional<CopyTarget> copyTo;
  int copyKeep = 0;  // copies kept per site there; 0 keeps them all
  // A site whose failure may pass by itself (see IsTransientFailure) is tried again this many
  // times, after the other sites of the run, the first retry retryDelay after the failure and
  // each next one twice as long. 0 fails it at once.
  int retries = 0;
  std::chrono::seconds retryDelay{60};
  std::function<std::chrono::sys_days()> today;  // the local day unless a test sets it
};

// A session for one site: its own cookies, connection and TLS session, its waits broken off by
// the run's stop token. The run sets its progress hooks; the factory sets its limits.
using SessionFactory = std::function<std::unique_ptr<ControlPanelSession>(std::stop_token)>;

// Fetches today's archive of every site of the folder's sites.ini that has none yet, up to
// plan.jobs at once, each on a thread of its own (one job is the same code with one thread).
// The list is read once; two lines that would write one archive are refused before anything
// is fetched. A site's failure is told and counted; without keepGoing no further site starts,
// those under way finish. A site tried again counts by its last try alone, and its waits end at
// a stop request, which fails it with the failure it waited after. A stop request starts no further
// site and breaks off those under way (their part files removed). The store is asked from the jobs'
// threads: give a StoreRelay for a store that belongs to one thread. Failures outside any site (the
// folder, the list, the lock) raise.
RunTally RunBackups(const RunPlan& plan, const SessionFactory& newSession, SitePasswordStore& store,
                    RunEvents& events, std::stop_token stop = {});

// RunBackups on a thread of its own while the calling thread, which the store belongs to,
// answers the jobs' questions to it through a StoreRelay: for a program without a window.
RunTally RunBackupsAnsweringStore(const RunPlan& plan, const SessionFactory& newSession,
                                  SitePasswordStore& store, RunEvents& events,
                                  std::stop_token stop = {});

// Why a run of the folder would have nothing to do, naming the folder (Windows-1251): there is
// no sites.ini, or the list holds no site (no line with an address). Nothing when there are
// sites. A list that cannot be read raises its error.
std::optional<Win1251Text> NothingToRunMessage(const std::string& programFolder);

}  // namespace keepstow
