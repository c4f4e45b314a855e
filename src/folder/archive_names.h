#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/win1251_text.h"
#include "site/site_address.h"

namespace keepstow {

// "YYYY.MM.DD", as archive names carry the date.
std::string DateStamp(std::chrono::sys_days day);
// The day of a "YYYY.MM.DD" as DateStamp writes it; none for other text or a day that does not
// exist ("2026.02.30"). The one reading of a date in a file name.
std::optional<std::chrono::sys_days> DayOfDateStamp(std::string_view text);
inline constexpr std::size_t kDateStampSize = 10;

// What every archive file name ends with.
inline constexpr std::string_view kArchiveEnd = ".tar.gz";

// The site's part of its archive's name: the host as written, and the port when one is written
// that is not the form's own (2082 plain, 2083 TLS), so that "x", "x:2082", "http://x" and
// "https://x" all name one archive.
std::string ArchiveSiteName(const SiteAddress& address);
// The same of an address as the list writes it; raises as ParseSiteAddress does.
std::string ArchiveSiteName(const std::string& URL);

// What a site's archive names begin with, in the file system's encoding: "backup_" + its
// archive site name + "_", then login + "_" when a login is given.
std::string ArchiveStem(const SiteAddress& address, const Win1251Text& login);

// "backup_" + address + "_" + date + ".tar.gz", or with the login before the date, for an
// address as the list writes it (raises as ParseSiteAddress does).
std::string BackupFileName(const std::string& URL, const std::string& dateStamp,
                           const std::string& login = {});
// What comes before the date in those names.
std::string ArchiveNamePrefix(const std::string& URL, const std::string& login = {});

// Whether name is exactly prefix + "YYYY.MM.DD" (a day of the calendar) + end.
bool IsDatedName(std::string_view name, std::string_view prefix, std::string_view end);

}  // namespace keepstow
