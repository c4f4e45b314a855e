#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keepstow {

// The terminal text of the progress lines under the log.

// The window's progress line ("site: получено 12 МБ (37%), 3 МБ/с") for `received` bytes in
// `seconds`, cut to `width` characters so that it never wraps; with the run's rate limit, if any.
std::string ProgressLineText(const std::string& site, std::uint64_t received,
                             std::optional<std::uint64_t> length, double seconds, int width,
                             std::optional<std::uint64_t> rateLimit = std::nullopt);

// At most `width` characters of UTF-8 text, never cutting one in two.
std::string CutTo(const std::string& text, int width);

// Erases the `shown` progress lines drawn last (the cursor at the end of the last one) and
// draws `lines` in their place, leaving the cursor at the end of the last.
std::string ProgressRedraw(int shown, const std::vector<std::string>& lines);

}  // namespace keepstow
