#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace keepstow::history {

// Instants are kept as UTC text ("2026-12-16T03:00:00Z") so that they sort as text and read
// plainly in the sqlite3 shell; days as "2026-12-16", the calendar day where the run ran.
std::string UtcText(std::chrono::sys_seconds instant);
// Exactly the form UtcText writes, an instant that exists; nullopt for anything else.
std::optional<std::chrono::sys_seconds> UtcFromText(std::string_view text);
std::string DayText(std::chrono::sys_days day);
// Exactly "YYYY-MM-DD", a day the calendar has; nullopt for anything else.
std::optional<std::chrono::sys_days> DayFromText(std::string_view text);

}  // namespace keepstow::history
