#include "history/history_time.h"

#include <cstdio>
#include <ctime>

namespace keepstow::history {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

std::string UtcText(std::chrono::sys_seconds instant) {
  const std::time_t seconds = instant.time_since_epoch().count();
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string DayText(sys_days day) {
  const year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<sys_days> DayFromText(std::string_view text) {
  int y = 0;
  unsigned m = 0, d = 0;
  const std::string copy(text);
  char rest = 0;
  if (std::sscanf(copy.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &rest) != 3) return std::nullopt;
  const year_month_day date{year{y}, month{m}, day{d}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date};
}

sys_days LocalDay(std::chrono::sys_seconds instant) {
  const std::time_t seconds = instant.time_since_epoch().count();
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return sys_days{year_month_day{year{parts.tm_year + 1900},
                                 month{static_cast<unsigned>(parts.tm_mon + 1)},
                                 day{static_cast<unsigned>(parts.tm_mday)}}};
}

}  // namespace keepstow::history
