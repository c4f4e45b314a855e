#pragma once

#include "backup/site_backup.h"
#include "backup/unattended_run.h"

namespace keepstow {

// What an unattended run does with each site, whether the sites come in turn or at once.

// The run's context as seen by the site of one job slot: its progress goes to that slot,
// and its failures are left to the run.
RunContext JobContext(const RunContext& context, JobEnvironment& jobs, int slot);

void CountOutcome(RunTally& tally, SiteOutcome outcome);

// The site's archive of today, then its archives beyond the `keep` newest deleted (0 keeps
// them all).
SiteOutcome BackupSiteAndPrune(RunDisplay& display, ControlPanelSession& session,
                               SitePasswordStore& store, const RunContext& context,
                               const SiteRecord& record, const SitePlace& place, int keep);

}  // namespace keepstow
