/*
 * Pins the exact Russian status lines for a download in progress and for a site still preparing
 * its archive. Each table row feeds plain numbers to a formatting function and compares the whole
 * string, so units, rounding, spacing and the decimal comma are all fixed here.
 */
#include "app/common/progress_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keepstow {
namespace {

// 64-bit from the start, so products such as 1000 * GiB below do not overflow an int.
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t GiB = 1024 * MiB;

// Amounts and rates use the same units. Below 1 GiB they are whole and rounded down, so one byte
// less than 1 MiB is still 1023 КБ; from 1 GiB on they have one decimal, and no larger unit
// follows. The share is rounded down as well: 312 of 840 is 37.1%, shown as 37, and 100 appears
// only once the full length has arrived.
TEST(ProgressText, ShowsSiteAmountRateAndTheShareWhenTheLengthIsKnown) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> length;
    std::uint64_t rate;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, 0, "127.0.0.2: получено 0 Б, 0 Б/с"},
      {1023, std::nullopt, 512, "127.0.0.2: получено 1023 Б, 512 Б/с"},
      {1024, std::nullopt, 1023, "127.0.0.2: получено 1 КБ, 1023 Б/с"},
      {MiB - 1, std::nullopt, 100 * KiB, "127.0.0.2: получено 1023 КБ, 100 КБ/с"},
      {312 * MiB + 700 * KiB, std::nullopt, 41 * MiB, "127.0.0.2: получено 312 МБ, 41 МБ/с"},
      {GiB - 1, std::nullopt, GiB, "127.0.0.2: получено 1023 МБ, 1,0 ГБ/с"},
      {GiB + GiB / 2, std::nullopt, 41 * MiB, "127.0.0.2: получено 1,5 ГБ, 41 МБ/с"},
      {1000 * GiB, std::nullopt, 41 * MiB, "127.0.0.2: получено 1000,0 ГБ, 41 МБ/с"},
      // With a length: the share received, rounded down, never past 100.
      {312 * MiB, 840 * MiB, 41 * MiB, "127.0.0.2: получено 312 МБ (37%), 41 МБ/с"},
      {0, 840 * MiB, 0, "127.0.0.2: получено 0 Б (0%), 0 Б/с"},
      {840 * MiB - 1, 840 * MiB, 41 * MiB, "127.0.0.2: получено 839 МБ (99%), 41 МБ/с"},
      {840 * MiB, 840 * MiB, 41 * MiB, "127.0.0.2: получено 840 МБ (100%), 41 МБ/с"},
      {3 * GiB, 2 * GiB, 41 * MiB, "127.0.0.2: получено 3,0 ГБ (100%), 41 МБ/с"},
      {5 * GiB, 10 * GiB, 41 * MiB, "127.0.0.2: получено 5,0 ГБ (50%), 41 МБ/с"},
      {0, 0, 0, "127.0.0.2: получено 0 Б, 0 Б/с"},  // an empty body has no share
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText("127.0.0.2", c.received, c.length, c.rate), c.text);
  }
}

// The limit is the optional last argument; the calls above omit it and get no bracketed part.
TEST(ProgressText, ShowsTheRunsRateLimit) {
  EXPECT_EQ(ProgressText("127.0.0.2", 312 * MiB, 840 * MiB, 49 * MiB, 50 * MiB),
            "127.0.0.2: получено 312 МБ (37%), 49 МБ/с (предел 50 МБ/с)");
}

// The largest unit that is not zero comes first and the smaller ones stay even at zero. 3725 s is
// 3600 + 2 * 60 + 5, hence 1 h 2 min 5 s.
TEST(PreparingText, CountsTheWaitInHoursMinutesAndSeconds) {
  const std::pair<int, std::string> cases[] = {
      {0, "0 с"},
      {59, "59 с"},
      {60, "1 мин 0 с"},
      {130, "2 мин 10 с"},
      {3600, "1 ч 0 мин 0 с"},
      {3725, "1 ч 2 мин 5 с"},
  };
  for (const auto& [seconds, wait] : cases) {
    EXPECT_EQ(PreparingText("127.0.0.2", std::chrono::seconds(seconds)),
              "Сайт 127.0.0.2 готовит архив: " + wait);
  }
}

}  // namespace
}  // namespace keepstow
