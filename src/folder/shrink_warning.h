#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/win1251_text.h"
#include "folder/archive_retention.h"

namespace keepstow {

// The warning for a site's new archive that is less than half the size of the site's previous
// one (the newest of an earlier day among archives, the site's own as SiteArchives gives them):
// "Внимание: архив сайта <site> в <N> раз меньше предыдущего" (N with one decimal). A panel that
// packed only part of the site still sends a complete archive; it is kept all the same, it may
// be right.
std::optional<Win1251Text> ShrinkWarning(const Win1251Text& siteName,
                                         const std::vector<DatedArchive>& archives,
                                         const std::string& fileName);

// N of the warning: how many times smaller, rounded to tenths, with a point ("2.5").
std::string TimesSmaller(unsigned long long previousSize, unsigned long long newSize);

}  // namespace keepstow
