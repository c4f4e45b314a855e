#pragma once

#include <optional>
#include <string>

namespace keepstow {

// What keepstow-run prints (UTF-8, with its line end) for the exception being handled. A
// bare system message gets the site it happened on and, for a file error, the file in front
// of it ("site: file: Disk full."), since a scheduled run has no window title to say that;
// the window's error box keeps the message alone.
std::string ConsoleFailureText(const std::optional<std::string>& failedSite);

}  // namespace keepstow
