/*
 * Drives a RunLog through hand-written sequences of run and site events and compares the lines it
 * emits with the exact expected text. No site is contacted: outcomes are passed in as values, and
 * a fixed clock text makes each line predictable. One test covers the order of lines when sites
 * overlap, the other the events that must stay silent.
 */
#include "run/run_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/win1251.h"
#include "support/listed_sites.h"

namespace keepstow {
namespace {

// The lines a log hands on, in UTF-8, each timed "T".
struct Lines {
  std::vector<std::string> lines;
  RunLog Log(RunLog::Options options) {
    // The sink captures this, so the Lines object must outlive the log and stay at the same
    // address.
    return RunLog([this](const std::string& line) { lines.push_back(Utf8FromWin1251(line)); },
                  [] { return Win1251Text("T"); }, options);
  }
};

TEST(RunLog, SitesFetchedAtOnceKeepTheirLinesTogether) {
  Lines out;
  RunLog log = out.Log({.sitesAsBlocks = true, .failureLines = true});
  const std::vector<ListedSite> sites = testing::ListedSites({{"a.ru", "u"}, {"b.ru", "u"}});
  // The last number is a zero-based position and the middle one the total, so {sites[1], 2, 1}
  // prints as "(2 из 2)".
  const RunSite a{sites[0], 2, 0}, b{sites[1], 2, 1};
  log.RunStarted(2);
  log.SiteStarted(a);
  log.SiteStarted(b);
  log.SiteConnecting(a);
  log.SiteConnecting(b);
  // Site b ends first, so its whole block is expected before a's, although a started first.
  log.SiteConnected(b);
  log.SiteFailed(b, "refused", std::make_exception_ptr(std::runtime_error("refused")));
  log.SiteEnded(b);
  log.SiteConnected(a);
  log.SiteSaved(a, SiteArchive{});
  log.SiteEnded(a);
  RunTally tally;
  tally.Started = true;
  log.RunFinished(tally);
  EXPECT_EQ(out.lines,
            (std::vector<std::string>{
                "T:  Скачивание резервных копий начато", "",
                "T:  Подключение к сайту b.ru  (2 из 2)", "T:  Подключено",
                "T:  Ошибка: сайт b.ru: refused", "", "T:  Подключение к сайту a.ru  (1 из 2)",
                "T:  Подключено", "T:  Резервная копия получена", "T:  Резервная копия сохранена",
                "", "T:  Скачивание резервных копий завершено"}));
}

TEST(RunLog, FailuresAndTheEndOnlyWhereTheyBelong) {
  // The console prints failures elsewhere; a run that stopped or halted is not "finished".
  Lines out;
  RunLog log = out.Log({});
  const std::vector<ListedSite> sites = testing::ListedSites({{"a.ru", "u"}});
  const RunSite a{sites[0], 1, 0};
  log.SiteFailed(a, "refused", std::make_exception_ptr(std::runtime_error("refused")));
  RunTally tally;
  tally.Started = true;
  tally.Halted = true;
  log.RunFinished(tally);
  // Cleared so that the second call tests Stopped alone.
  tally.Halted = false;
  tally.Stopped = true;
  log.RunFinished(tally);
  EXPECT_TRUE(out.lines.empty());
}

}  // namespace
}  // namespace keepstow
