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
// "https://HOST[:PORT]", HOST a name (in any alphabet of the list's code page) or an IPv4
// address.
struct SiteAddress {
  std::string text;  // the whole address as the list writes it, for messages
  SiteScheme scheme = SiteScheme::Unstated;
  std::string host;  // as written: Windows-1251 bytes of the list
  // The host as the resolver, the certificate check and the Host header take it: ASCII only.
  std::string networkHost;
  std::optional<std::uint16_t> port;  // when one is written

  bool Tls() const { return scheme == SiteScheme::Https; }
  // The written port, else the panel's port for the form.
  std::uint16_t Port() const { return port.value_or(Tls() ? kPanelTlsPort : kPanelPort); }
};

// Anything else (a path, a query, a user name, blanks, no host, a bad port, an IPv4 address in
// any but strict dotted decimal or one of no server, a name ending in a number, an
// international name that has no ASCII form) raises SiteError naming the address and what is
// wrong with it, before anything is sent anywhere.
SiteAddress ParseSiteAddress(const std::string& URL);

}  // namespace keepstow
