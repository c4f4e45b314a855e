/*
 * Turns the date text of an HTTP header into a clock time by sorting its pieces by shape instead
 * of matching a fixed layout. ParseHttpDate cuts the text at blanks, commas and hyphens, then
 * offers each piece to TimeOfDay, to MonthNumber and last to the day and year rules. The first
 * piece that fits a field fills it; weekday and zone names fit none and are passed over, so the
 * time is read as UTC.
 */
#include "http/http_date.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/ascii_text.h"

namespace keepstow {
namespace {

// Compares three letters only, so "November" and "NOV" both give 11; 0 means no month.
int MonthNumber(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return 0;
  const std::string prefix = AsciiLowered(token.substr(0, 3));
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (prefix == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// "HH:MM:SS" into seconds of the day.
std::optional<int> TimeOfDay(std::string_view token) {
  if (token.size() != 8 || token[2] != ':' || token[5] != ':') return std::nullopt;
  const auto field = [&](std::size_t at) -> std::optional<int> {
    const std::string_view digits = token.substr(at, 2);
    if (!AllAsciiDigits(digits)) return std::nullopt;
    return std::stoi(std::string(digits));
  };
  const auto h = field(0), m = field(3), s = field(6);
  // Second 60 admits a leap second: 23:59:60 gives 86400, which the final sum turns into midnight
  // of the next day.
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The turn at i == text.size() closes the last token, and testing it first keeps text[i] in
    // range. Runs of separators add no empty tokens.
    if (i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == '-' || text[i] == '\t') {
      if (i > start) tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::optional<int> day, month, year, seconds;
  for (const std::string_view token : tokens) {
    // A failed parse leaves seconds empty, so the token goes on to the tests below.
    if (!seconds && (seconds = TimeOfDay(token))) continue;
    if (!month && MonthNumber(token) != 0) {
      month = MonthNumber(token);
      continue;
    }
    // At most four digits, so stoi cannot overflow.
    if (AllAsciiDigits(token) && token.size() <= 4) {
      const int number = std::stoi(std::string(token));
      if (!day && token.size() <= 2 && number >= 1 && number <= 31) {
        day = number;
      } else if (!year) {
        // Two digits pivot at 70: 69 becomes 2069 and 70 becomes 1970. In "06-Nov-94" the 06 is
        // taken as the day, which leaves 94 for the year 1994.
        year = token.size() <= 2 ? (number < 70 ? 2000 + number : 1900 + number) : number;
      }
    }
  }
  if (!day || !month || !year || !seconds) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses days the month lacks, such as 31 Feb.
  if (!date.ok()) return std::nullopt;
  // The clock counts nanoseconds and ends in 2262; "31 Dec 9999", a common way to say
  // "never", must mean a long time, not an overflow. Early dates are long past either way.
  namespace chrono = std::chrono;
  const chrono::sys_seconds earliest = chrono::sys_days(chrono::year(1970) / 1 / 1);
  const chrono::sys_seconds latest = chrono::sys_days(chrono::year(2200) / 1 / 1);
  const chrono::sys_seconds read = chrono::sys_days(date) + chrono::seconds(*seconds);
  return std::clamp(read, earliest, latest);
}

}  // namespace keepstow
