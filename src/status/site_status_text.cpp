/*
 * Turns the figures of a site's report into short Russian phrases, choosing word forms by number
 * and flattening messages to one line. The functions keep no state and only read the report.
 */
#include "status/site_status_text.h"

#include <cstdio>

namespace keepstow {

namespace {

// The one line a message from a panel or the system may span.
std::string OneLine(const std::string& text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Drops the CR of a CR LF pair so that the pair becomes one space, not two; a lone CR becomes
    // a space itself.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
  }
  return line;
}

}  // namespace

std::string DaysText(int days) {
  const int lastTwo = days % 100, last = days % 10;
  const char* word = "дней";
  // Numbers ending in 11 to 14 keep "дней" whatever their last digit: 112 gives "112 дней", but 22
  // gives "22 дня".
  if (lastTwo < 11 || lastTwo > 14) {
    if (last == 1) word = "день";
    if (last >= 2 && last <= 4) word = "дня";
  }
  return std::to_string(days) + " " + word;
}

std::string DaysAgoText(int days) {
  if (days == 0) return "сегодня";
  if (days == 1) return "вчера";
  return DaysText(days) + " назад";
}

std::string DateText(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return text;
}

std::string LatestCopyText(const SiteReport& site) {
  // ageDays is 0 without a good copy, which would read as "сегодня", so the copy is checked first.
  if (!site.newestGood) return "Последняя копия: нет";
  return "Последняя копия: " + DateText(site.newestGood->day) + ", " + DaysAgoText(site.ageDays);
}

std::string FailuresText(const SiteReport& site) {
  if (site.failedInRow == 0) return {};
  // The message brings its own ": ", so a failure without one leaves no dangling colon.
  const std::string message = site.lastFailure.empty() ? "" : ": " + OneLine(site.lastFailure);
  if (site.failedInRow == 1) return "ошибка в последнем запуске" + message;
  return "ошибки в " + std::to_string(site.failedInRow) + " последних запусках подряд" +
         (message.empty() ? "" : ", последняя" + message);
}

}  // namespace keepstow
