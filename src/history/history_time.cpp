/*
 * Converts instants and calendar days to fixed-width text and back, with the same layout in both
 * directions. The parsers check length and separators, read the digits through DigitsAt and share
 * DayAtStart for the date part. Any mismatch gives nullopt rather than a nearby value.
 */
#include "history/history_time.h"

#include <cstdio>
#include <ctime>

#include "base/ascii_text.h"

namespace keepstow::history {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

namespace {

// The number written in exactly the digits at text[at, at + width), or nullopt.
std::optional<int> DigitsAt(std::string_view text, std::size_t at, std::size_t width) {
  // Six characters asked for two digits at 5 give 7 > 6, hence nullopt; without this check substr
  // would quietly return fewer digits.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (const char c : text.substr(at, width)) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "YYYY-MM-DD" at the start of text, a day the calendar has.
std::optional<sys_days> DayAtStart(std::string_view text) {
  const auto y = DigitsAt(text, 0, 4), m = DigitsAt(text, 5, 2), d = DigitsAt(text, 8, 2);
  // The digits of the day reach index 9, so once d holds a value, indexes 4 and 7 are within the
  // text. Keep the separator tests last.
  if (!y || !m || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)},
                            day{static_cast<unsigned>(*d)}};
  // Refuses days such as 2026-02-30, which sys_days would otherwise carry over to 2026-03-02.
  if (!date.ok()) return std::nullopt;
  return sys_days{date};
}

}  // namespace

std::string UtcText(std::chrono::sys_seconds instant) {
  const std::time_t seconds = instant.time_since_epoch().count();
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::optional<std::chrono::sys_seconds> UtcFromText(std::string_view text) {
  // The length is tested first, since the fixed indexes after it rely on it.
  if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z') {
    return std::nullopt;
  }
  const auto date = DayAtStart(text);
  const auto h = DigitsAt(text, 11, 2), m = DigitsAt(text, 14, 2), s = DigitsAt(text, 17, 2);
  // A leap second written as 60 and an hour of 24 are refused too.
  if (!date || !h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
  return std::chrono::sys_seconds{*date} + std::chrono::hours{*h} + std::chrono::minutes{*m} +
         std::chrono::seconds{*s};
}

std::string DayText(sys_days day) {
  const year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<sys_days> DayFromText(std::string_view text) {
  // DayAtStart ignores whatever follows the date, so the exact length is enforced here.
  if (text.size() != 10) return std::nullopt;
  return DayAtStart(text);
}

}  // namespace keepstow::history
