/*
 * Converts an instant to the local date and carries it in sys_days, which here names a calendar
 * day, not a UTC midnight.
 */
#include "base/calendar_day.h"

#include <ctime>

namespace keepstow {

std::chrono::sys_days LocalDay(std::chrono::sys_seconds instant) {
  using namespace std::chrono;
  const std::time_t seconds = instant.time_since_epoch().count();
  std::tm parts{};
  localtime_r(&seconds, &parts);
  // tm counts years from 1900 and months from 0: tm_year 124 becomes 2024 and tm_mon 2 becomes
  // March.
  return sys_days{year_month_day{year{parts.tm_year + 1900},
                                 month{static_cast<unsigned>(parts.tm_mon + 1)},
                                 day{static_cast<unsigned>(parts.tm_mday)}}};
}

std::chrono::sys_days LocalToday() {
  return LocalDay(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace keepstow
