/*
 * Feeds SiteStatusFrom short histories of one site and checks the newest good run, its age, the
 * failures since then, the last failure's message and staleness. Entry builds the records by
 * counting days back from the fixed kToday. The loop passes that same kToday as the current day,
 * so the results do not depend on the clock.
 */
#include "history/site_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace keepstow::history {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using namespace std::chrono_literals;

constexpr sys_days kToday{std::chrono::year{2026} / 12 / 16};

SiteRecord Entry(int daysAgo, Outcome outcome, std::string message = {}) {
  return SiteRecord{0, kToday - days{daysAgo}, outcome, "backup.tar.gz", 100, std::move(message)};
}

struct StatusCase {
  const char* name;
  std::vector<SiteRecord> records;  // oldest first
  int maxAgeDays;
  // Empty when no record counts as good; kAlreadyThere counts as well as kSaved.
  std::optional<int> goodDaysAgo;
  int failedInRow;
  // The newest failure's message: it outlives a later success, and an empty one still replaces
  // "old".
  std::string lastFailure;
  // An age equal to maxAgeDays is still fresh: with 2 allowed, 2 days is not stale and 3 is.
  bool stale;
};

// The edges of the rules the week in run_history_test does not reach.
TEST(SiteStatusFrom, BoundariesOfAgeAndFailures) {
  const StatusCase cases[] = {
      {"never run", {}, 2, std::nullopt, 0, "", true},
      {"saved today, no age allowed", {Entry(0, Outcome::kSaved)}, 0, 0, 0, "", false},
      {"exactly the age allowed", {Entry(2, Outcome::kSaved)}, 2, 2, 0, "", false},
      {"a day past it", {Entry(3, Outcome::kSaved)}, 2, 3, 0, "", true},
      {"only failures",
       {Entry(1, Outcome::kFailed, "a"), Entry(0, Outcome::kFailed, "b")},
       2,
       std::nullopt,
       2,
       "b",
       true},
      {"a success ends the failures in a row, the last message stays",
       {Entry(2, Outcome::kFailed, "refused"), Entry(1, Outcome::kSaved)},
       2,
       1,
       0,
       "refused",
       false},
      {"a failure after a success counts again",
       {Entry(3, Outcome::kFailed, "old"), Entry(2, Outcome::kAlreadyThere),
        Entry(0, Outcome::kFailed, "")},
       2,
       2,
       1,
       "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SiteStatus status = SiteStatusFrom(c.records, kToday, c.maxAgeDays);
    // Ends the test here on a mismatch, before an empty newestGood could be dereferenced.
    ASSERT_EQ(status.newestGood.has_value(), c.goodDaysAgo.has_value());
    if (c.goodDaysAgo) {
      EXPECT_EQ(status.newestGood->day, kToday - days{*c.goodDaysAgo});
      EXPECT_EQ(status.ageDays, *c.goodDaysAgo);
    }
    EXPECT_EQ(status.failedInRow, c.failedInRow);
    EXPECT_EQ(status.lastFailure, c.lastFailure);
    EXPECT_EQ(status.stale, c.stale);
  }
}

}  // namespace
}  // namespace keepstow::history
