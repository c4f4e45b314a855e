#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/win1251_text.h"
#include "folder/listed_site.h"

namespace keepstow {

// One of a site's archives in the folder.
struct DatedArchive {
  std::string fileName;       // as the file system names it
  std::chrono::sys_days day;  // the day its name carries
  std::uint64_t size = 0;
};

// The site's dated archives in the folder, oldest first: only regular files named exactly as a
// run names that site's archives, in either form, never anything else. A folder that cannot be
// read raises its FileError.
std::vector<DatedArchive> SiteArchives(const std::string& folder, const ArchiveNaming& naming);

// Oldest first, as SiteArchives gives them (archives of one day by name).
void SortByDay(std::vector<DatedArchive>& archives);

// What retention would do with a site's archives, wherever they lie: the archives to remove
// (oldest first) and the warnings ("Внимание: ..."), by the rules RemoveOldArchives tells.
struct RetentionChoice {
  std::vector<std::string> toRemove;
  std::vector<Win1251Text> warnings;
};
RetentionChoice ChooseOldArchives(const Win1251Text& siteName,
                                  const std::vector<DatedArchive>& archives,
                                  std::chrono::sys_days today, int keep);

// One thing retention did or warns of, in order: an archive removed (its file name), or a
// warning ("Внимание: ...").
struct RetentionStep {
  bool removed = false;
  std::string fileName;  // the archive removed
  Win1251Text warning;
};

// Deletes a site's archives beyond the `keep` newest, each with its "<archive>.sha256" if there
// is one; archives holds the site's own archives (never another account's), as SiteArchives
// gives them. Today's archive always stays and counts as one of them; archives dated after
// today are neither counted nor deleted, and named in a warning. One reference stays besides:
// the newest archive at least half the size of the largest older one, so that a panel that
// starts sending next to nothing cannot cost the site its last real backup; when that is not one
// of the `keep` newest, a warning names it and says how it is released. Without today's archive
// nothing is deleted. A file that cannot be deleted is a warning, not a failure: today's archive
// is safe.
std::vector<RetentionStep> RemoveOldArchives(const std::string& folder, const Win1251Text& siteName,
                                             const std::vector<DatedArchive>& archives,
                                             std::chrono::sys_days today, int keep);

}  // namespace keepstow
