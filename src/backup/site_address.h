#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keepstow {

// The control panel's own ports: plain HTTP, and TLS.
inline constexpr std::uint16_t kPanelPort = 2082;
inline constexpr std::uint16_t kPanelTlsPort = 2083;

// How a site of the list is reached. "HOST" talks plain HTTP to the panel's port, as it
// always has; "https://HOST" or "https://HOST:PORT" talks TLS from the first request on.
struct SiteAddress {
  bool tls = false;
  std::string host;                 // a plain address: all of it, as written
  std::optional<std::string> port;  // as written after "https://HOST:"
};

SiteAddress ParseSiteAddress(const std::string& URL);

// The site's part of its archive's name: the host, and the port when it is given and is not
// the TLS port, so that "https://HOST" and "HOST" name the same archive.
std::string ArchiveSiteName(const std::string& URL);

}  // namespace keepstow
