#pragma once

#include <chrono>
#include <string>

namespace keepstow {

// The local date now; what a run uses unless a test sets another.
std::chrono::year_month_day LocalToday();

// "YYYY.MM.DD", as archive names carry the date.
std::string DateStamp(std::chrono::year_month_day date);

// "backup_" + address + "_" + date + ".tar.gz", the address in the file system's encoding;
// with a login (a site that shares its address with another line of the list),
// "backup_" + address + "_" + login + "_" + date + ".tar.gz".
std::string BackupFileName(const std::string& URL, const std::string& dateStamp,
                           const std::string& login = {});
// What comes before the date in those names.
std::string ArchiveNamePrefix(const std::string& URL, const std::string& login = {});

}  // namespace keepstow
