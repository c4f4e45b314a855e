#include "backup/unattended_run.h"

#include <optional>

#include "backup/archive_retention.h"
#include "backup/folder_lock.h"
#include "backup/site_backup.h"
#include "sitelist/site_list_file.h"

namespace keepstow {

RunTally UnattendedRun(RunDisplay& display, ControlPanelSession& session, SitePasswordStore& store,
                       const RunContext& context, const UnattendedOptions& options) {
  RunTally tally;
  if (!FileExists(SiteListPath(context.ProgramFolder))) return tally;
  const FolderLock folderLock(context.ProgramFolder);
  tally.Started = true;
  SitePlace place = BeginRun(display, context);

  SiteRecordReader records = ReadSiteRecords(context.ProgramFolder);
  while (const std::optional<SiteRecord> record = records.Next()) {
    try {
      const SiteOutcome outcome = BackupSite(display, session, store, context, *record, place);
      // Only once today's archive is safe: a failed site keeps all it has.
      if (options.Keep > 0) RemoveOldArchives(display, context, record->URL, options.Keep);
      ++(outcome == SiteOutcome::AlreadySaved ? tally.AlreadySaved : tally.Saved);
      if (outcome == SiteOutcome::SavedShrunk) ++tally.Shrunk;
    } catch (...) {
      ++tally.Failed;
      // A failure may come half-way through a response; the next site starts afresh.
      session.Disconnect();
      if (context.SiteFailed) context.SiteFailed(record->URL);
      if (!options.KeepGoing || (options.MustStop && options.MustStop())) return tally;
    }
    ++place.n;
  }

  LogRunFinished(display, context);
  return tally;
}

}  // namespace keepstow
