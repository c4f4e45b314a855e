#pragma once

#include <string>

namespace keepstow {

// Moves an archive that cannot count as its day's backup out of the way of a new one, never
// deleting it: "<name>.tar.gz" becomes "<name>.aside-<N>.tar.gz" with the first N that is free,
// its "<archive>.sha256" going along. Returns the new name. A file that cannot be moved raises
// its FileError.
std::string SetAsideArchive(const std::string& folder, const std::string& fileName);

}  // namespace keepstow
