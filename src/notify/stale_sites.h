#pragma once

#include <string>
#include <vector>

namespace keepstow {

// The listed sites (addresses as UTF-8, in list order, each once) that the folder's history
// shows with no good archive within maxAgeDays of today. A list or history that cannot be
// read names none: its own warning belongs to whoever reads or writes it for the run.
std::vector<std::string> StaleSites(const std::string& folder, int maxAgeDays);

}  // namespace keepstow
