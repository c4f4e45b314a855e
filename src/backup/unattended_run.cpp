/*
 * Goes through the site list under the folder's lock and returns a tally. UnattendedRun passes one
 * record reader and one tally to whichever runner the job count selects, so after an early end the
 * same reader still holds the sites that never started. For each site the in-turn runner backs up,
 * prunes, counts, then ends the job.
 */
#include "backup/unattended_run.h"

#include <optional>

#include "backup/archive_retention.h"
#include "backup/folder_lock.h"
#include "backup/sites_at_once.h"
#include "backup/unattended_site.h"
#include "base/errors.h"
#include "sitelist/site_list_file.h"

namespace keepstow {

namespace {

// One site after another, each on a session of its own, its log lines shown as they come.
// Returns false when a failure ended the run early.
bool SitesInTurn(RunDisplay& display, JobEnvironment& jobs, SitePasswordStore& store,
                 const RunContext& context, const UnattendedOptions& options, SitePlace place,
                 SiteRecordReader& records, RunTally& tally) {
  const RunContext slotContext = JobContext(context, jobs, 0);
  // Read outside the try: a list that cannot be read ends the run as an exception instead of
  // counting as a failed site.
  while (const std::optional<SiteRecord> record = records.Next()) {
    try {
      // The session is a temporary, so it is gone before JobEnded is called.
      CountOutcome(tally, BackupSiteAndPrune(display, *jobs.NewSession(0), store, slotContext,
                                             *record, place, options.Keep));
      jobs.JobEnded(0);
    } catch (...) {
      ++tally.Failed;
      jobs.JobEnded(0);
      if (context.SiteFailed) context.SiteFailed(record->URL);
      // MustStop is asked only with KeepGoing set; otherwise the first failure ends the run
      // anyway.
      if (!options.KeepGoing || (options.MustStop && options.MustStop())) return false;
    }
    // Failed sites advance the number too, so it follows the place in the list.
    ++place.n;
  }
  return true;
}

}  // namespace

RunContext JobContext(const RunContext& context, JobEnvironment& jobs, int slot) {
  RunContext own = context;
  own.FetchStarting = [&jobs, slot](const std::string& URL, const std::string& partPath) {
    jobs.FetchStarting(slot, URL, partPath);
  };
  own.SiteFailed = nullptr;
  return own;
}

void CountOutcome(RunTally& tally, SiteOutcome outcome) {
  // A shrunk archive counts under both Saved and Shrunk, so the two must not be added up.
  ++(outcome == SiteOutcome::AlreadySaved ? tally.AlreadySaved : tally.Saved);
  if (outcome == SiteOutcome::SavedShrunk) ++tally.Shrunk;
}

SiteOutcome BackupSiteAndPrune(RunDisplay& display, ControlPanelSession& session,
                               SitePasswordStore& store, const RunContext& context,
                               const SiteRecord& record, const SitePlace& place, int keep) {
  const SiteOutcome outcome = BackupSite(display, session, store, context, record, place);
  // Only once today's archive is safe: a failed site keeps all it has.
  if (keep > 0) {
    RemoveOldArchives(display, context, record.URL, place.dateStamp, keep,
                      ArchiveLoginAt(record, place));
  }
  return outcome;
}

RunTally UnattendedRun(RunDisplay& display, JobEnvironment& jobs, SitePasswordStore& store,
                       const RunContext& context, const UnattendedOptions& options) {
  RunTally tally;
  // Without a list the tally goes back with Started false, before the lock is taken.
  if (!FileExists(SiteListPath(context.ProgramFolder))) return tally;
  const FolderLock folderLock(context.ProgramFolder);
  tally.Started = true;
  const SitePlace place = BeginRun(display, context);

  SiteRecordReader records = ReadSiteRecords(context.ProgramFolder);
  const bool completed =
      options.Jobs > 1 ? SitesAtOnce(display, jobs, store, context, options, place, records, tally)
                       : SitesInTurn(display, jobs, store, context, options, place, records, tally);
  if (completed) {
    LogRunFinished(display, context);
  } else {
    // In turn, with five sites and the third ending the run, two are left in the reader and
    // counted here.
    try {
      while (records.Next()) ++tally.NeverStarted;
    } catch (const KeepstowError&) {
      // A list that cannot be read further: what was counted is what can be said.
    }
  }
  return tally;
}

}  // namespace keepstow
