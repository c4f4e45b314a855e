#pragma once

#include <optional>
#include <string>

#include "base/win1251_text.h"

namespace keepstow {

// The warning for a site's new archive that is less than half the size of the site's previous
// one in the folder (the newest of an earlier date): "Внимание: архив сайта <URL> в <N> раз
// меньше предыдущего" (Windows-1251, N with one decimal). A panel that packed only part of the
// site still sends a complete archive; the archive is kept all the same, it may be right.
std::optional<Win1251Text> ShrinkWarning(const std::string& programFolder, const std::string& URL,
                                         const std::string& fileName,
                                         const std::string& login = {});

// N of the warning: how many times smaller, rounded to tenths, with a point ("2.5").
std::string TimesSmaller(unsigned long long previousSize, unsigned long long newSize);

}  // namespace keepstow
