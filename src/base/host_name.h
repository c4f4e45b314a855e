#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace keepstow {

// How the host of an address is read, alike for the site list, a redirection and the lookup:
// an IPv4 address only in strict dotted decimal, anything else only as a name. A resolver
// reads "127.1", "0x7f.1" or "010.0.0.1" as addresses of its own making, so such a host would
// mean one thing to the user and another on the wire.

using Ipv4Bytes = std::array<std::uint8_t, 4>;

// Four decimal parts of 0 to 255 joined by dots, without leading zeros: the one way an IPv4
// address may be written.
std::optional<Ipv4Bytes> StrictIpv4Address(std::string_view host);

// The last label (a final "." aside) is a number, decimal or "0x" hexadecimal: the host is an
// address, meant or read as one. No name in the DNS ends so.
bool EndsInNumber(std::string_view host);

// No server answers at 0.0.0.0/8 (on some systems 0.0.0.0 reaches this very machine) or at
// 255.255.255.255 (everyone on the local network).
bool IsServerAddress(const Ipv4Bytes& address);

// ASCII letters, digits, "-", "_" and ".", not ending in a number: a text that a resolver can
// only take as a name.
bool IsLookupName(std::string_view host);

// What a connection may go to: a server's strict IPv4 address, or a lookup name.
bool IsReachableHost(std::string_view host);

}  // namespace keepstow
