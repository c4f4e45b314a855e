#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace keepstow {

// Reads the date of an Expires attribute in any of the forms servers send (RFC 1123,
// the older "Wdy, DD-Mon-YY" form, asctime). Nothing when the text holds no full date.
// Dates outside 1970 to 2200 are brought to the nearer end, so that any date fits the clock.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text);

}  // namespace keepstow
