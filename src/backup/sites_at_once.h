#pragma once

#include "backup/site_backup.h"
#include "backup/unattended_run.h"
#include "sitelist/site_list_file.h"

namespace keepstow {

// The sites of records, up to options.Jobs at once, each on a thread and a session of its
// own. A site's log lines go to the display as one block when it is over; the store is
// asked, and the display and the context's SiteFailed told, on the calling thread only.
// After a failure without KeepGoing no further site starts; those under way finish.
// Returns false when a failure ended the run early. place is the first site's.
bool SitesAtOnce(RunDisplay& display, JobEnvironment& jobs, SitePasswordStore& store,
                 const RunContext& context, const UnattendedOptions& options, SitePlace place,
                 SiteRecordReader& records, RunTally& tally);

}  // namespace keepstow
