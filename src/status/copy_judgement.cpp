/*
 * Judges an archived copy of a site from the file's size, date and checksum and from the history
 * runs that name it. JudgeCopy first looks for a reason to rule the copy out, its owner included,
 * and only then for evidence that it is good. The runs are expected newest first.
 */
#include "status/copy_judgement.h"

#include <algorithm>

#include "base/errors.h"
#include "base/win1251.h"
#include "folder/archive_names.h"

namespace keepstow {

namespace {

// Who wrote the file: the newest entry that saved it; without one, the first that found it
// already there (an archive from before the history).
const history::SiteRun* OwnerOf(const std::vector<history::SiteRun>& runsNamingIt) {
  for (const history::SiteRun& run : runsNamingIt) {
    if (run.outcome == history::Outcome::kSaved) return &run;
  }
  for (auto run = runsNamingIt.rbegin(); run != runsNamingIt.rend(); ++run) {
    if (run->outcome == history::Outcome::kAlreadyThere) return &*run;
  }
  return nullptr;
}

}  // namespace

bool SavedByAnotherAccount(const ListedSite& site,
                           const std::vector<history::SiteRun>& runsNamingIt) {
  const history::SiteRun* owner = OwnerOf(runsNamingIt);
  return owner && !SameAccount(*owner, site);
}

bool SameAccount(const history::SiteRun& run, const ListedSite& site) {
  if (!site.address || run.login != Utf8FromWin1251(site.record.login)) return false;
  try {
    // Addresses are compared by the archive name they lead to, so two spellings giving one name
    // match.
    return ArchiveSiteName(ParseSiteAddress(Win1251FromUtf8(run.address).Bytes())) ==
           ArchiveSiteName(*site.address);
  } catch (const KeepstowError&) {
    // An address the list would refuse today names no site of it.
    return false;
  }
}

CopyJudgement JudgeCopy(const ListedSite& site, std::chrono::sys_days day, const FolderFile& file,
                        const std::vector<history::SiteRun>& runsNamingIt,
                        std::chrono::sys_days today) {
  // The first match wins: an empty file of another account is Empty, and a checksum cannot rescue
  // a copy written before its day.
  if (day > today) return CopyJudgement::AfterToday;
  if (file.size == 0) return CopyJudgement::Empty;
  if (SavedByAnotherAccount(site, runsNamingIt)) return CopyJudgement::AnotherAccounts;
  if (file.written < day) return CopyJudgement::WrittenEarlier;
  if (file.checksumBeside) return CopyJudgement::Good;
  const bool recorded =
      std::any_of(runsNamingIt.begin(), runsNamingIt.end(), [&](const history::SiteRun& run) {
        // The size ties a run to the file as it is now: recorded at 500 bytes but now 400, it does
        // not count.
        return run.outcome != history::Outcome::kFailed && run.size == file.size &&
               SameAccount(run, site);
      });
  return recorded ? CopyJudgement::Good : CopyJudgement::Unchecked;
}

bool IsStale(const std::optional<std::chrono::sys_days>& newestGood, std::chrono::sys_days today,
             int maxAgeDays) {
  // With a limit of 3, a copy of the 10th is fresh on the 13th and stale on the 14th; a negative
  // limit acts as 0.
  return !newestGood || (today - *newestGood).count() > std::max(maxAgeDays, 0);
}

}  // namespace keepstow
