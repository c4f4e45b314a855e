/*
 * Plays one site's turn to a HistoryRecorder by hand, with no engine or network, and checks what
 * ends up in the history and what is only warned of. SavedWithAWarning makes the run's calls in
 * their order, and the recorder's own warnings are collected as Windows-1251 bytes. One case reads
 * the site's row back through HistoryReader, the other makes writing impossible and expects the
 * unrecorded mark, which lies in the folder and outlives the recorder.
 */
#include "run/history_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/win1251.h"
#include "history/history_reader.h"
#include "history/unrecorded_mark.h"
#include "support/listed_sites.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::TempFolder;

// One site's turn as the run tells it: a warning, then the archive saved.
void SavedWithAWarning(HistoryRecorder& recorder, const RunSite& site) {
  recorder.RunStarted(1);
  recorder.SiteStarted(site);
  recorder.SiteWarning(site, Win1251FromUtf8("Внимание: что-то не так"));
  recorder.SiteSaved(site, SiteArchive{"backup_a.ru_2026.12.16.tar.gz", 10, "ab"});
  recorder.SiteEnded(site);
  recorder.RunFinished(RunTally{});
}

TEST(HistoryRecorder, KeepsTheSitesWarningsAndClearsTheMarkOfAnUnrecordedNight) {
  const TempFolder folder;
  const std::vector<ListedSite> sites = testing::ListedSites({{"a.ru", "u"}});
  // Planted first, so that its absence after the run shows the recorder cleared it.
  history::MarkUnrecorded(folder.Path(), "an earlier night", std::chrono::sys_seconds{});
  std::vector<std::string> warnings;
  HistoryRecorder recorder(folder.Path(), "keepstow-run",
                           [&](const Win1251Text& text) { warnings.push_back(text.Bytes()); });
  SavedWithAWarning(recorder, RunSite{sites[0], 1, 0});
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(history::UnrecordedMark(folder.Path())) << "this night recorded its sites";
  history::HistoryReader reader(folder.Path());
  std::vector<std::string> recorded;
  reader.ForEachRunOf({"a.ru", "u"}, [&](const history::SiteRun& run) {
    // The warning went in as Windows-1251 and is expected back in UTF-8, as this source spells it.
    recorded.push_back(run.warning);
    return true;
  });
  EXPECT_EQ(recorded, std::vector<std::string>{"Внимание: что-то не так"});
}

// A history that cannot be written is said once, in words a log can hold whatever the folder is
// called, and leaves the mark that the night went unrecorded.
TEST(HistoryRecorder, AHistoryThatCannotBeWrittenIsOneWarningAndAMark) {
  const TempFolder base;
  const std::string folder = base.File("café/");
  // A directory at the database's name cannot be opened as a file, even by root, whom permission
  // bits would not stop.
  std::filesystem::create_directories(folder + "keepstow-history.sqlite");
  const std::vector<ListedSite> sites = testing::ListedSites({{"a.ru", "u"}});
  std::vector<std::string> warnings;
  HistoryRecorder recorder(folder, "keepstow-run",
                           [&](const Win1251Text& text) { warnings.push_back(text.Bytes()); });
  SavedWithAWarning(recorder, RunSite{sites[0], 1, 0});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with(
      Win1251FromUtf8("Внимание: история запусков не записана, резервные копии это не "
                      "затрагивает: ")
          .Bytes()))
      << Utf8FromWin1251(warnings[0]);
  // Windows-1251 has no é, so "café/" turns into "caf?/" in the warning.
  EXPECT_NE(warnings[0].find("caf?/"), std::string::npos) << "the path, as the log can hold it";
  EXPECT_TRUE(history::UnrecordedMark(folder));
}

}  // namespace
}  // namespace keepstow
