#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/win1251.h"
#include "folder/listed_site.h"

namespace keepstow::testing {

// The sites of a list whose lines hold these addresses and logins (UTF-8), read as a run reads
// them: line numbers from 1, shared addresses named with their logins.
inline std::vector<ListedSite> ListedSites(
    const std::vector<std::pair<std::string, std::string>>& lines) {
  std::vector<SiteRecord> records;
  for (const auto& [address, login] : lines) {
    records.push_back({Win1251FromUtf8(address), Win1251FromUtf8(login), {}});
  }
  return ListedSitesOf(std::move(records));
}

}  // namespace keepstow::testing
