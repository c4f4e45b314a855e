#include "folder/archive_names.h"

#include <cstdio>
#include <ctime>

#include "site/site_address.h"
#include "sitelist/native_path.h"

namespace keepstow {

std::string DateStamp(std::chrono::year_month_day date) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02u.%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::chrono::year_month_day LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

std::string ArchiveSiteName(const SiteAddress& address) {
  const std::uint16_t formPort = address.Tls() ? kPanelTlsPort : kPanelPort;
  if (!address.port || *address.port == formPort) return address.host;
  return address.host + "_" + std::to_string(*address.port);
}

std::string ArchiveSiteName(const std::string& URL) {
  return ArchiveSiteName(ParseSiteAddress(URL));
}

std::string ArchiveNamePrefix(const std::string& URL, const std::string& login) {
  std::string prefix = "backup_" + NativeFileName(ArchiveSiteName(URL)) + "_";
  if (!login.empty()) prefix += NativeFileName(login) + "_";
  return prefix;
}

std::string BackupFileName(const std::string& URL, const std::string& dateStamp,
                           const std::string& login) {
  return ArchiveNamePrefix(URL, login) + dateStamp + ".tar.gz";
}

}  // namespace keepstow
