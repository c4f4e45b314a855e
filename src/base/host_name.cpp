#include "base/host_name.h"

#include <algorithm>

#include "base/ascii_text.h"

namespace keepstow {

std::optional<Ipv4Bytes> StrictIpv4Address(std::string_view host) {
  Ipv4Bytes address{};
  for (std::size_t part = 0; part < address.size(); ++part) {
    if (part > 0) {
      if (host.empty() || host.front() != '.') return std::nullopt;
      host.remove_prefix(1);
    }
    const std::size_t digits =
        std::find_if_not(host.begin(), host.end(), IsAsciiDigit) - host.begin();
    // The limit of three digits also keeps value within 999, so the sum below cannot overflow.
    if (digits == 0 || digits > 3 || (digits > 1 && host.front() == '0')) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (host[i] - '0');
    if (value > 255) return std::nullopt;
    address[part] = static_cast<std::uint8_t>(value);
    host.remove_prefix(digits);
  }
  // Leftovers such as the ".5" of "1.2.3.4.5" or a final dot refuse the whole text.
  if (!host.empty()) return std::nullopt;
  return address;
}

bool EndsInNumber(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  // Without a dot rfind gives npos, and npos + 1 wraps to 0: the whole host is the last label.
  const std::string_view last = host.substr(host.rfind('.') + 1);
  if (AllAsciiDigits(last)) return true;
  // A bare "0x" counts as a number, since all_of holds for an empty range.
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), IsHexDigit);
}

bool IsServerAddress(const Ipv4Bytes& address) {
  const bool broadcast =
      std::all_of(address.begin(), address.end(), [](std::uint8_t byte) { return byte == 255; });
  return address[0] != 0 && !broadcast;
}

bool IsLookupName(std::string_view host) {
  const bool nameCharacters = std::all_of(host.begin(), host.end(), [](char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == '.';
  });
  return !host.empty() && nameCharacters && !EndsInNumber(host);
}

bool IsReachableHost(std::string_view host) {
  if (const std::optional<Ipv4Bytes> address = StrictIpv4Address(host)) {
    return IsServerAddress(*address);
  }
  return IsLookupName(host);
}

}  // namespace keepstow
