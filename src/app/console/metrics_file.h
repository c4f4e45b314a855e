#pragma once

#include <optional>
#include <string>

namespace keepstow {

// Puts text at path in one step: written to a new file beside it, flushed to the disk and
// renamed over the old one, so that a collector reading the folder never meets half a file.
// Readable by all (it holds no secret). Returns the warning to print (UTF-8, no line end),
// naming the path, when it could not be written; the old file then stands as it was.
std::optional<std::string> WriteMetricsFile(const std::string& path, const std::string& text);

}  // namespace keepstow
