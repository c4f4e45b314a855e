/*
 * Splits a site's address into scheme, host and port by text alone, and builds the archive's site
 * name from the parts.
 */
#include "backup/site_address.h"

#include <string_view>

#include "http/http_text.h"

namespace keepstow {

SiteAddress ParseSiteAddress(const std::string& URL) {
  constexpr std::string_view kTlsScheme = "https://";
  if (URL.size() < kTlsScheme.size() ||
      !SameText(std::string_view(URL).substr(0, kTlsScheme.size()), kTlsScheme)) {
    return {false, URL, {}};
  }
  const std::string authority = URL.substr(kTlsScheme.size());
  const std::size_t colon = authority.find(':');
  if (colon == std::string::npos) return {true, authority, {}};
  return {true, authority.substr(0, colon), authority.substr(colon + 1)};
}

std::string ArchiveSiteName(const std::string& URL) {
  const SiteAddress address = ParseSiteAddress(URL);
  // The port is compared as text: HOST with port 8443 gives HOST_8443, with port 2083 just HOST.
  if (!address.port || *address.port == std::to_string(kPanelTlsPort)) return address.host;
  return address.host + "_" + *address.port;
}

}  // namespace keepstow
