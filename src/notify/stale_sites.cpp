#include "notify/stale_sites.h"

#include <algorithm>
#include <chrono>

#include "base/win1251.h"
#include "history/history_reader.h"
#include "history/history_time.h"
#include "sitelist/site_list_file.h"

namespace keepstow {

std::vector<std::string> StaleSites(const std::string& folder, int maxAgeDays) try {
  std::vector<history::SiteKey> sites;
  ReadSiteListEntries(folder, [&](const std::string& URL, const std::string& login) {
    sites.push_back({Utf8FromWin1251(URL), Utf8FromWin1251(login)});
  });
  std::vector<std::string> stale;
  history::HistoryReader reader(folder);
  const auto now =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::vector<history::SiteStatus> status =
      reader.Status(sites, history::LocalDay(now), maxAgeDays);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // Two accounts of one site are one name to the reader.
    const std::string& address = sites[i].address;
    if (status[i].stale && std::find(stale.begin(), stale.end(), address) == stale.end()) {
      stale.push_back(address);
    }
  }
  return stale;
} catch (...) {
  // Only a word at the end of the run: a list or history that cannot be read now names none.
  return {};
}

}  // namespace keepstow
