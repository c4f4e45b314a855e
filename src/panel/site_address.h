#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keepstow {

// The control panel's own ports: plain HTTP, and TLS.
inline constexpr std::uint16_t kPanelPort = 2082;
inline constexpr std::uint16_t kPanelTlsPort = 2083;

// How an address of the list begins.
enum class SiteScheme { Unstated, Http, Https };

// How a site of the list is reached: "HOST", "HOST:PORT", "http://HOST[:PORT]" or
// "https://HOST[:PORT]", HOST a name or an IPv4 address.
struct SiteAddress {
  SiteScheme scheme = SiteScheme::Unstated;
  std::string host;                   // as written
  std::optional<std::uint16_t> port;  // when one is written

  bool Tls() const { return scheme == SiteScheme::Https; }
  // The written port, else the panel's port for the form.
  std::uint16_t Port() const { return port.value_or(Tls() ? kPanelTlsPort : kPanelPort); }
};

// Anything else (a path, a query, a user name, blanks, no host, a bad port) raises SiteError
// naming the address and what is wrong with it, before anything is sent anywhere.
SiteAddress ParseSiteAddress(const std::string& URL);

// The site's part of its archive's name: the host, and the port when one is written that is
// not the form's own (2082 plain, 2083 TLS), so that "x", "x:2082", "http://x" and
// "https://x" all name one archive. Raises as ParseSiteAddress does.
std::string ArchiveSiteName(const std::string& URL);

}  // namespace keepstow
