/*
 * Checks the Russian wording of the notice sent at the end of a run. NoticeTextOf turns the counts
 * and site lists into a one-line summary and a longer body, and SomethingWrong tells whether there
 * is anything to report. Failed sites, stale sites and a shown warning each have their own
 * wording.
 */
#include "notify/run_end_notice.h"

#include <gtest/gtest.h>

namespace keepstow {
namespace {

RunEndNotice FailedOf(int count) {
  RunEndNotice notice;
  for (int i = 0; i < count; ++i) notice.failed.push_back({"s" + std::to_string(i), "m"});
  return notice;
}

// The noun follows the last digits: one form for 1 and 21, another for 2 to 4 and 22, a third for
// the rest. 11, 12 and 111 take the third form in spite of their last digit.
TEST(RunEndNoticeText, TheSummaryCountsInRussian) {
  const struct {
    int failed;
    const char* summary;
  } cases[] = {{1, "Не удалось сохранить 1 сайт"},     {2, "Не удалось сохранить 2 сайта"},
               {5, "Не удалось сохранить 5 сайтов"},   {11, "Не удалось сохранить 11 сайтов"},
               {12, "Не удалось сохранить 12 сайтов"}, {21, "Не удалось сохранить 21 сайт"},
               {22, "Не удалось сохранить 22 сайта"},  {111, "Не удалось сохранить 111 сайтов"}};
  for (const auto& c : cases) EXPECT_EQ(NoticeTextOf(FailedOf(c.failed)).summary, c.summary);

  // After this wording the noun has only two forms, so 3 goes with 11 here, and 1 with 21.
  RunEndNotice stale;
  for (const auto& [count, summary] : {std::pair{1, "Нет свежей резервной копии у 1 сайта"},
                                       std::pair{3, "Нет свежей резервной копии у 3 сайтов"},
                                       std::pair{11, "Нет свежей резервной копии у 11 сайтов"},
                                       std::pair{21, "Нет свежей резервной копии у 21 сайта"}}) {
    stale.staleSites.assign(static_cast<std::size_t>(count), "a");
    EXPECT_EQ(NoticeTextOf(stale).summary, summary);
  }
}

TEST(RunEndNoticeText, TheBodyNamesTheSitesUpToTheLimit) {
  RunEndNotice notice = FailedOf(3);
  notice.saved = 4;
  notice.alreadyThere = 2;
  notice.staleSites = {"s0", "s1", "s2", "old.example"};
  notice.warningShown = true;
  EXPECT_TRUE(SomethingWrong(notice));
  EXPECT_EQ(NoticeTextOf(notice).body,
            "Сохранено 4, уже были 2, с ошибкой 3\n"
            "Не удалось: s0: m\nНе удалось: s1: m\nНе удалось: s2: m\n"
            "Нет свежего архива (за 2 дн.): s0, s1, s2, old.example\n"
            "В журнале запуска есть предупреждения\n");
  // The limit of 2 holds for each list by itself: of 3 failures 1 is left over, of 4 stale sites
  // 2. The counts in the first line stay whole.
  EXPECT_EQ(NoticeTextOf(notice, 2).body,
            "Сохранено 4, уже были 2, с ошибкой 3\n"
            "Не удалось: s0: m\nНе удалось: s1: m\nНе удалось: и ещё 1\n"
            "Нет свежего архива (за 2 дн.): s0, s1 и ещё 2\n"
            "В журнале запуска есть предупреждения\n");

  // A warning alone is reason enough for a notice, and with no failed or stale site it supplies
  // the summary.
  RunEndNotice onlyWarned;
  onlyWarned.warningShown = true;
  EXPECT_TRUE(SomethingWrong(onlyWarned));
  EXPECT_EQ(NoticeTextOf(onlyWarned).summary, "В журнале есть предупреждения");
  RunEndNotice allWell;
  allWell.saved = 3;
  allWell.alreadyThere = 1;
  // Saved sites and those already there don't count as trouble.
  EXPECT_FALSE(SomethingWrong(allWell));
}

}  // namespace
}  // namespace keepstow
