// What keepstow-run prints: its summary, which log lines a quiet run still shows, and text
// made safe for a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/console_run_display.h"
#include "app/console/run_summary.h"
#include "app/console/terminal_text.h"
#include "sitelist/win1251.h"

namespace keepstow {
namespace {

// The failed count is shown even at 0, while the shrunk count and the line for sites never started
// appear only when they are not 0. Shrunk is not added to the saved: 2 saved and 1 shrunk still
// read "сохранено 2". The failed sites' lines follow in the order given, with the never started
// after them.
TEST(RunSummary, NamesEveryFailedSiteAndTheSitesNeverStarted) {
  // The figures come from the 1048576 bytes and 2.5 seconds passed to each call. Their line end
  // closes the first line, so failures start on a line of their own.
  const std::string figures = "; получено 1 МБ за 2.5 с\n";
  const struct {
    const char* what;
    RunTally tally;
    std::vector<std::string> failed;
    std::string text;
  } cases[] = {
      {"all saved",
       {.Saved = 2, .AlreadySaved = 1},
       {},
       "Итого: сохранено 2, уже были 1, с ошибкой 0" + figures},
      {"shrunk",
       {.Saved = 2, .Shrunk = 1},
       {},
       "Итого: сохранено 2, уже были 0, с ошибкой 0, меньше прежнего 1" + figures},
      {"failures, the run gone on",
       {.Saved = 1, .Failed = 2},
       {"  a.ru: Host not found.", "  b.ru: /srv/x.part: Disk full."},
       "Итого: сохранено 1, уже были 0, с ошибкой 2" + figures + "  a.ru: Host not found.\n" +
           "  b.ru: /srv/x.part: Disk full.\n"},
      {"a failure that stopped the run",
       {.Failed = 1, .NeverStarted = 3},
       {"  a.ru: Host not found."},
       "Итого: сохранено 0, уже были 0, с ошибкой 1" + figures + "  a.ru: Host not found.\n" +
           "  Не начаты из-за остановки после ошибки: 3\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunSummary(c.tally, c.failed, 1048576, 2.5), c.text) << c.what;
  }
}

// A warning is a time, a colon, two spaces and then "Внимание:" at once. The hour may have one
// digit. The same word further along the line, after one space or without a time does not count,
// so a site's name or a progress message cannot pass for a warning.
TEST(QuietRun, ShowsTheWarningLinesOnly) {
  const struct {
    std::string line;
    bool warning;
  } cases[] = {
      {"12:00:00:  Внимание: архив сайта a.ru в 2.0 раз меньше предыдущего", true},
      {"1:02:03:  Внимание: что угодно ещё", true},
      {"12:00:00:  Резервная копия сохранена", false},
      {"12:00:00:  Подключение к сайту Внимание: (1 из 1)", false},
      {"12:00:00: Внимание: one space is not the log's form", false},
      {"Внимание: no time in front", false},
      {"", false},
  };
  // The check works on the log's Windows-1251 bytes, so the UTF-8 literals are converted first.
  for (const auto& c : cases)
    EXPECT_EQ(IsWarningLine(Win1251FromUtf8(c.line).Bytes()), c.warning) << c.line;
}

TEST(TerminalText, LineEndsAndControlCharacters) {
  const struct {
    std::string text, lines, oneLine, name;
  } cases[] = {
      {"Socket Error # 10060\r\nConnection timed out.",
       "Socket Error # 10060\nConnection timed out.", "Socket Error # 10060 Connection timed out.",
       "Socket Error # 10060??Connection timed out."},
      {"bare\rCR", "bare\nCR", "bare CR", "bare?CR"},
      {"LF\nalone", "LF\nalone", "LF alone", "LF?alone"},
      {"esc\x1b[2Jand\x7f", "esc\x1b[2Jand\x7f", "esc\x1b[2Jand\x7f", "esc?[2Jand?"},
      {"c1 \xc2\x9b and \xc2\xa0 ok", "c1 \xc2\x9b and \xc2\xa0 ok", "c1 \xc2\x9b and \xc2\xa0 ok",
       "c1 ? and \xc2\xa0 ok"},
      {"архив.tar.gz", "архив.tar.gz", "архив.tar.gz", "архив.tar.gz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithTerminalLineEnds(c.text), c.lines) << c.text;
    EXPECT_EQ(OnOneLine(c.text), c.oneLine) << c.text;
    EXPECT_EQ(VisibleName(c.text), c.name) << c.text;
  }
}

}  // namespace
}  // namespace keepstow
