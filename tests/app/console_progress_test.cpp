#include "app/console_progress.h"

#include <gtest/gtest.h>

namespace keepstow {
namespace {

TEST(ConsoleProgress, LinesSayAmountAndRateAndNeverWrap) {
  const std::uint64_t MiB = 1024 * 1024;
  EXPECT_EQ(ProgressLineText("127.0.0.2", 3 * MiB, 2.0, 79), "127.0.0.2: 3.0 MiB, 1.5 MiB/s");
  EXPECT_EQ(ProgressLineText("127.0.0.2", 0, 0.0, 79), "127.0.0.2: 0.0 MiB");
  // Cut by characters, not bytes: a Cyrillic name is never split inside a letter.
  EXPECT_EQ(ProgressLineText("сайт.рф", MiB, 1.0, 6), "сайт.р");
  EXPECT_EQ(ProgressLineText("сайт.рф", MiB, 1.0, 12), "сайт.рф: 1.0");
}

TEST(ConsoleProgress, RedrawErasesExactlyTheLinesDrawnBefore) {
  const struct {
    int shown;
    std::vector<std::string> lines;
    std::string text;
  } cases[] = {
      {0, {"a: 1"}, "a: 1"},
      {0, {}, ""},
      {1, {"a: 2"}, "\r\x1b[Ka: 2"},
      {1, {"a: 2", "b: 1"}, "\r\x1b[Ka: 2\nb: 1"},
      {3, {"c: 9"}, "\r\x1b[K\x1b[A\x1b[K\x1b[A\x1b[Kc: 9"},
      {2, {}, "\r\x1b[K\x1b[A\x1b[K"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressRedraw(c.shown, c.lines), c.text) << c.shown << " " << c.lines.size();
  }
}

}  // namespace
}  // namespace keepstow
