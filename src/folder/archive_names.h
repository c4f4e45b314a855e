#pragma once

#include <chrono>
#include <string>

#include "site/site_address.h"

namespace keepstow {

// The local date now; what a run uses unless a test sets another.
std::chrono::year_month_day LocalToday();

// "YYYY.MM.DD", as archive names carry the date.
std::string DateStamp(std::chrono::year_month_day date);

// The site's part of its archive's name: the host as written, and the port when one is written
// that is not the form's own (2082 plain, 2083 TLS), so that "x", "x:2082", "http://x" and
// "https://x" all name one archive.
std::string ArchiveSiteName(const SiteAddress& address);
// The same of an address as the list writes it; raises as ParseSiteAddress does.
std::string ArchiveSiteName(const std::string& URL);

// "backup_" + address + "_" + date + ".tar.gz", the address in the file system's encoding;
// with a login (a site that shares its address with another line of the list),
// The site's part of its archive's name: the host as written, and the port when one is written
// that is not the form's own (2082 plain, 2083 TLS), so that "x", "x:2082", "http://x" and
// "https://x" all name one archive.
std::string ArchiveSiteName(const SiteAddress& address);
// The same of an address as the list writes it; raises as ParseSiteAddress does.
std::string ArchiveSiteName(const std::string& URL);

// "backup_" + address + "_" + login + "_" + date + ".tar.gz".
std::string BackupFileName(const std::string& URL, const std::string& dateStamp,
                           const std::string& login = {});
// What comes before the date in those names.
std::string ArchiveNamePrefix(const std::string& URL, const std::string& login = {});

}  // namespace keepstow
