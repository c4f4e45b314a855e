#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/win1251_text.h"

namespace keepstow {

// Whether name is exactly prefix + "YYYY.MM.DD" (a day of the calendar) + end.
bool IsDatedName(std::string_view name, std::string_view prefix, std::string_view end);

// The dated archives of one site in the folder, oldest first: only regular files named exactly
// as a run names that site's archives ("backup_<site>_YYYY.MM.DD.tar.gz", with "_<login>" before
// the date for a site named with its login), never anything else.
std::vector<std::string> SiteArchives(const std::string& programFolder, const std::string& URL,
                                      const std::string& login = {});

// One thing retention did or warns of, in order: an archive removed (text: its name with the
// site's address as the list writes it), or a warning (text: "Внимание: ...", Windows-1251).
struct RetentionStep {
  bool removed = false;
  Win1251Text text;
};

// Deletes the site's archives beyond the `keep` newest, each with its "<archive>.sha256" if
// there is one, and tells each deletion. Today's archive always stays and counts as one of
// them; archives dated after today are neither counted nor deleted, and named in a warning.
// While today's archive is less than half the size of the largest older one (a panel that
// sends next to nothing, night after night), nothing is deleted and the log says so.
// A file or folder that cannot be deleted or read is a warning, not a failure: today's
// archive is safe.
std::vector<RetentionStep> RemoveOldArchives(const std::string& programFolder,
                                             const std::string& URL, const std::string& dateStamp,
                                             int keep, const std::string& login = {});

}  // namespace keepstow
