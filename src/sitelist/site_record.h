#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/win1251_text.h"

namespace keepstow {

// Column layout of one line of sites.ini (bytes, counted from 1).
inline constexpr std::size_t kURLFrom = 1, kURLWidth = 80;
inline constexpr std::size_t kLoginFrom = 81, kLoginWidth = 40;
inline constexpr std::size_t kPasswordFrom = 121, kPasswordWidth = 40;

// One site of the list: its fields as read, trimmed.
struct SiteRecord {
  Win1251Text address;
  Win1251Text login;
  Win1251Text password;  // the line's own password column; blank for sites added here

  bool operator==(const SiteRecord&) const = default;
};

// Bytes from..from+count-1 (1-based) as far as the line reaches, with every byte <= 0x20
// stripped from both ends.
std::string FieldAt(std::string_view line, std::size_t from, std::size_t count);

// Exactly width bytes: value padded with blanks, or cut.
std::string PadField(std::string_view value, std::size_t width);

SiteRecord RecordFromLine(std::string_view line);

// The 160 bytes this program writes for a new site (the password column stays blank).
std::string RecordLine(const Win1251Text& address, const Win1251Text& login);

}  // namespace keepstow
