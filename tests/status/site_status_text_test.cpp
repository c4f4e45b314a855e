/*
 * Checks the Russian wording shown for a site's latest copy and its recent failures. One
 * SiteReport is filled in step by step, so each expectation builds on the fields set before it.
 */
#include "status/site_status_text.h"

#include <gtest/gtest.h>

namespace keepstow {
namespace {

using std::chrono::days;
constexpr std::chrono::sys_days kDay{std::chrono::year{2026} / 12 / 5};

TEST(SiteStatusText, DaysInRussian) {
  // The noun follows the last digit, except that numbers ending in 11 to 14 take "дней": 21 gives
  // "день" and 104 "дня", but 11 and 112 give "дней".
  const std::pair<int, const char*> cases[] = {{0, "сегодня"},         {1, "вчера"},
                                               {2, "2 дня назад"},     {5, "5 дней назад"},
                                               {11, "11 дней назад"},  {21, "21 день назад"},
                                               {104, "104 дня назад"}, {112, "112 дней назад"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(DaysAgoText(count), text) << count;
}

TEST(SiteStatusText, DetailAndFailureLines) {
  SiteReport site;
  EXPECT_EQ(LatestCopyText(site), "Последняя копия: нет");
  EXPECT_EQ(FailuresText(site), "");
  site.newestGood = ArchiveCopy{kDay, "backup_x_2026.12.05.tar.gz", 1, {}};
  // Set by hand, as the day of the copy does not determine the age here.
  site.ageDays = 3;
  EXPECT_EQ(LatestCopyText(site), "Последняя копия: 05.12.2026, 3 дня назад");
  // The line break has to come out as one blank, so that the message stays on a single line.
  site.lastFailure = "Сайт не ответил:\r\nвремя вышло";
  site.failedInRow = 1;
  EXPECT_EQ(FailuresText(site), "ошибка в последнем запуске: Сайт не ответил: время вышло");
  site.failedInRow = 3;
  EXPECT_EQ(FailuresText(site),
            "ошибки в 3 последних запусках подряд, последняя: Сайт не ответил: время вышло");
}

}  // namespace
}  // namespace keepstow
