#pragma once

#include <chrono>
#include <string>

#include "status/site_status_report.h"

namespace keepstow {

// Texts of a site's status, UTF-8, shared by the console and the window.

// "1 день", "2 дня", "5 дней", "21 день".
std::string DaysText(int days);
// "сегодня", "вчера", "3 дня назад".
std::string DaysAgoText(int days);
// "15.12.2026", as dates read in Russian.
std::string DateText(std::chrono::sys_days day);

// The selected site's detail line: "Последняя копия: 15.12.2026, вчера", or "Последняя копия:
// нет" when the folder holds no good archive of it.
std::string LatestCopyText(const SiteReport& site);

// The failures in a row up to now, on one line: "ошибка в последнем запуске: <message>",
// "ошибки в 3 последних запусках подряд, последняя: <message>"; empty when the last run did not
// fail.
std::string FailuresText(const SiteReport& site);

}  // namespace keepstow
