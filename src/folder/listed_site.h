#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/win1251_text.h"
#include "site/site_address.h"
#include "sitelist/site_record.h"

namespace keepstow {

// How one site's archives are named: "backup_<site>_", the day "YYYY.MM.DD", ".tar.gz", where
// <site> is the archive site name of its address in the file system's encoding. The login form
// puts "<login>_" after it: a site whose address another line shares always uses that form, and
// any site takes it on a day when the plain name holds another account's archive.
struct ArchiveNaming {
  std::string stem;       // what the site's names usually begin with
  std::string loginStem;  // the login form's beginning; the same as stem when shared

  std::string FileName(std::chrono::sys_days day, bool loginForm = false) const;
  // The day of one of this site's dated archive names, in either form; none for any other.
  std::optional<std::chrono::sys_days> DayOf(std::string_view fileName) const;
};

// One line of the list, read and parsed once: what a run, the status and the window know of a
// site, carried from floor to floor rather than worked out again by each.
struct ListedSite {
  int line = 0;       // in sites.ini, from 1
  SiteRecord record;  // the line's fields as read
  // The address as parsed; none when it is refused, with the reason as the site's failure.
  std::optional<SiteAddress> address;
  Win1251Text refusal;
  bool sharedAddress = false;  // another line has the same address: the login tells them apart
  std::optional<ArchiveNaming> archives;  // none when the address can name no archive

  // The site as the user sees it named: the address as written, and the login in brackets when
  // the address is listed more than once ("http://host (bob)").
  Win1251Text Name() const;
  // A line with no address is no site.
  bool HasAddress() const { return !record.address.Empty(); }
};

// The lines in file order, empty ones included, each parsed.
std::vector<ListedSite> ListedSitesOf(std::vector<SiteRecord> records);
// The folder's sites.ini, read once; none when there is no list.
std::vector<ListedSite> ReadListedSites(const std::string& folder);

// Raises SiteError naming both lines when two lines are one site (one address as archive names
// compare addresses, and one login) or would write one archive otherwise: two jobs must never
// write one file.
void RefuseRepeatedSites(const std::vector<ListedSite>& sites, std::chrono::sys_days today);

// What every archive name of the listed sites begins with, in both forms (those that can stand
// in a file name): the part files a killed run left of them are found by these.
std::set<std::string> ArchiveStemsOf(const std::vector<ListedSite>& sites);

}  // namespace keepstow
