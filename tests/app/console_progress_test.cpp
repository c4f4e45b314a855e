/*
 * Checks the progress line of one download and the terminal sequences that replace a block of such
 * lines. Both functions return text, so no terminal is needed.
 */
#include "app/console/console_progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace keepstow {
namespace {

// 3 MiB in 2 seconds is 1.5 a second and reads "1 МБ/с". Zero seconds must give a zero speed, and
// an unknown length leaves out the percentage.
TEST(ConsoleProgress, LinesReadAsTheWindowsAndNeverWrap) {
  const std::uint64_t MiB = 1024 * 1024;
  const struct {
    std::string site;
    std::uint64_t received;
    std::optional<std::uint64_t> length;
    double seconds;
    int width;
    std::string text;
  } cases[] = {
      {"127.0.0.2", 3 * MiB, std::nullopt, 2.0, 79, "127.0.0.2: получено 3 МБ, 1 МБ/с"},
      {"127.0.0.2", 3 * MiB, 12 * MiB, 0.5, 79, "127.0.0.2: получено 3 МБ (25%), 6 МБ/с"},
      {"127.0.0.2", 0, std::nullopt, 0.0, 79, "127.0.0.2: получено 0 Б, 0 Б/с"},
      // Cut by characters, not bytes: a Cyrillic name is never split inside a letter.
      {"сайт.рф", MiB, std::nullopt, 1.0, 6, "сайт.р"},
      {"сайт.рф", MiB, std::nullopt, 1.0, 17, "сайт.рф: получено"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLineText(c.site, c.received, c.length, c.seconds, c.width), c.text);
  }
}

// The cursor rests at the end of the last line drawn, so erasing 3 lines takes only 2 moves up and
// ends on the top one, where the new lines begin.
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
