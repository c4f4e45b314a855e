#pragma once

#include <set>
#include <string>

namespace keepstow {

// Removes the part files that runs killed part-way left in folder for the given archives:
// only regular files whose names are this program's part names of one of archiveNames,
// never a link, never another file. Call it only while holding the folder's lock, so that
// no live run's part file can be among them. Best effort: what cannot be removed stays.
void RemoveStalePartFiles(const std::string& folder, const std::set<std::string>& archiveNames);

}  // namespace keepstow
