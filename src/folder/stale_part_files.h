#pragma once

#include <set>
#include <string>

namespace keepstow {

// Removes the part files that runs killed part-way left in folder, of any day: only regular
// files whose names are exactly this program's part names of a dated archive (or its
// ".sha256") of one of the sites named by sitePrefixes (ArchiveNamePrefix), never a link,
// never another file, never one whose tagged process still runs. Call it only while holding
// the folder's lock. Best effort: what cannot be removed stays.
void RemoveStalePartFiles(const std::string& folder, const std::set<std::string>& sitePrefixes);

}  // namespace keepstow
