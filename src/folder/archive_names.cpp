/*
 * Builds the names archives are saved under and recognises them again. BackupFileName joins the
 * stem of site and login, the date stamp and the ending, and IsDatedName checks a name against
 * those same parts. Both depend on the stamp having its fixed width.
 */
#include "folder/archive_names.h"

#include <cstdio>

#include "base/ascii_text.h"
#include "sitelist/native_path.h"

namespace keepstow {

std::string DateStamp(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02u.%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<std::chrono::sys_days> DayOfDateStamp(std::string_view text) {
  if (text.size() != kDateStampSize || text[4] != '.' || text[7] != '.') return std::nullopt;
  int fields[3] = {0, 0, 0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (!IsAsciiDigit(text[i])) return std::nullopt;
    // Positions 0-3 feed the year, 5-6 the month and 8-9 the day, so "2026.03.07" gives 2026, 3
    // and 7.
    int& field = fields[i < 4 ? 0 : i < 7 ? 1 : 2];
    field = field * 10 + (text[i] - '0');
  }
  const std::chrono::year_month_day date{std::chrono::year(fields[0]),
                                         std::chrono::month(static_cast<unsigned>(fields[1])),
                                         std::chrono::day(static_cast<unsigned>(fields[2]))};
  // Checked before the conversion to sys_days, which would carry "2026.02.30" over into 2 March.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date};
}

std::string ArchiveSiteName(const SiteAddress& address) {
  const std::uint16_t formPort = address.Tls() ? kPanelTlsPort : kPanelPort;
  // The default port depends on the scheme: a TLS address with port 2082 keeps it and gives
  // "x_2082". The underscore matters, as ArchiveFile refuses a name with a colon.
  if (!address.port || *address.port == formPort) return address.host;
  return address.host + "_" + std::to_string(*address.port);
}

std::string ArchiveSiteName(const std::string& URL) {
  return ArchiveSiteName(ParseSiteAddress(URL));
}

std::string ArchiveStem(const SiteAddress& address, const Win1251Text& login) {
  std::string stem = "backup_" + NativeFileName(ArchiveSiteName(address)) + "_";
  if (!login.Empty()) stem += NativeFileName(login.Bytes()) + "_";
  return stem;
}

std::string ArchiveNamePrefix(const std::string& URL, const std::string& login) {
  return ArchiveStem(ParseSiteAddress(URL), Win1251Text::FromListBytes(login));
}

std::string BackupFileName(const std::string& URL, const std::string& dateStamp,
                           const std::string& login) {
  return ArchiveNamePrefix(URL, login) + dateStamp + std::string(kArchiveEnd);
}

// The exact length keeps out another login's archives: for the prefix "backup_x_" a name has 9 +
// 10 + 7 = 26 characters, while "backup_x_bob_2026.03.07.tar.gz" has 30.
bool IsDatedName(std::string_view name, std::string_view prefix, std::string_view end) {
  return name.size() == prefix.size() + kDateStampSize + end.size() && name.starts_with(prefix) &&
         name.ends_with(end) && DayOfDateStamp(name.substr(prefix.size(), kDateStampSize));
}

}  // namespace keepstow
