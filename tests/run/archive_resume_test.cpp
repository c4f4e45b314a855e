// A site whose archive transfer was cut, tried again over the demo panel: the rest is asked for
// and patched on, or the whole archive comes anew, or a wrong answer fails the site; whichever
// way, what is saved is the archive a download in one piece gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/win1251.h"
#include "folder/archive_names.h"
#include "run/run_engine.h"
#include "run/run_log.h"
#include "support/demo_panel_process.h"
#include "support/memory_password_store.h"
#include "support/sha256_hex.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using namespace std::chrono;

constexpr std::uint64_t kArchiveSize = 300 * 1024;
constexpr std::uint64_t kCutAt = 200000;

// The log in UTF-8, failures included, and the archive's bytes that came over all tries (the
// login pages' not counted).
class Recorded : public RunLog {
 public:
  Recorded()
      : RunLog([this](const std::string& line) { lines.push_back(Utf8FromWin1251(line)); },
               [] { return Win1251Text("T"); }, Options{.failureLines = true}) {}
  void SiteConnecting(const RunSite& site) override {
    inArchive_ = false;
    RunLog::SiteConnecting(site);
  }
  void BodyStarting(int, std::optional<std::uint64_t>) override { inArchive_ = true; }
  void Received(int, std::size_t bytes) override {
    if (inArchive_) received += bytes;
  }

  bool Logs(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::vector<std::string> lines;
  std::uint64_t received = 0;

 private:
  bool inArchive_ = false;  // one job: the calls come one after another
};

struct Folder {
  Folder() {
    plan.folder = folder.Path();
    plan.today = [] { return year_month_day{year(2026), month(12), day(16)}; };
    plan.retries = 1;
    plan.retryDelay = seconds(0);
    folder.Write("sites.ini", testing::SiteLine("http://127.0.0.1", "demo", "demo"));
  }

  RunTally RunAgainst(const testing::DemoPanelProcess& panel) {
    const SessionFactory sessions =
        [settings = SessionSettings{static_cast<std::uint16_t>(panel.Port()), seconds(20)}](
            std::stop_token) { return std::make_unique<ControlPanelSession>(settings); };
    testing::MemoryPasswordStore store;
    return RunBackups(plan, sessions, store, log);
  }

  // The files the run left besides the list and the lock.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      const std::string name = entry.path().filename();
      if (name != "sites.ini" && !name.starts_with(".keepstow") && !name.ends_with(".lock")) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempFolder folder;
  RunPlan plan;
  Recorded log;
};

const std::string kArchive = BackupFileName("127.0.0.1", "2026.12.16");

TEST(RunEngineResume, ACutTransferGoesOnWithItsRestOrStartsOverOrFails) {
  const struct {
    const char* what;
    std::vector<std::string> panelOptions;
    // The log line of the second try; empty where it fails.
    std::string told;
    std::uint64_t received;  // over both tries
    std::string failure;
  } cases[] = {
      {"the rest is sent",
       {},
       "T:  Докачка архива сайта http://127.0.0.1 с 200000 байт",
       kArchiveSize,
       ""},
      {"the archive was packed anew: its tag changed",
       {"--etag-changes"},
       "T:  Докачка архива сайта http://127.0.0.1 невозможна, архив скачивается заново",
       kCutAt + kArchiveSize,
       ""},
      {"the panel sends the whole archive all the same",
       {"--ignore-range"},
       "T:  Докачка архива сайта http://127.0.0.1 невозможна, архив скачивается заново",
       kCutAt + kArchiveSize,
       ""},
      {"the panel sends another part than asked for",
       {"--bad-content-range"},
       "",
       kCutAt,
       "Сайт http://127.0.0.1 прислал на докачку архива не ту часть (Content-Range: bytes "
       "200001-307199/307200), ничего не сохранено"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> options = {"--archive-size", std::to_string(kArchiveSize),
                                        "--cut-after",    std::to_string(kCutAt),
                                        "--fail-first",   "1"};
    options.insert(options.end(), c.panelOptions.begin(), c.panelOptions.end());
    testing::DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, options);
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine();

    Folder cut;
    const RunTally tally = cut.RunAgainst(panel);
    EXPECT_EQ(tally.Retries, 1);
    EXPECT_EQ(cut.log.received, c.received);
    if (!c.failure.empty()) {
      EXPECT_EQ(tally.Failed, 1);
      EXPECT_TRUE(cut.log.Logs("T:  Ошибка: сайт http://127.0.0.1: " + c.failure))
          << cut.log.lines.back();
      EXPECT_EQ(cut.Left(), std::vector<std::string>{}) << "nothing of the cut archive stays";
      continue;
    }
    EXPECT_EQ(tally.Saved, 1);
    EXPECT_TRUE(cut.log.Logs(c.told));

    // The same panel's archive in one piece: the cut one is the same, and so is its digest.
    Folder whole;
    EXPECT_EQ(whole.RunAgainst(panel).Saved, 1);
    const std::string bytes = whole.folder.Read(kArchive);
    ASSERT_EQ(bytes.size(), kArchiveSize);
    EXPECT_TRUE(cut.folder.Read(kArchive) == bytes);
    EXPECT_EQ(cut.folder.Read(kArchive + ".sha256"), whole.folder.Read(kArchive + ".sha256"));
    EXPECT_NE(cut.folder.Read(kArchive + ".sha256").find(testing::Sha256HexOf(bytes)),
              std::string::npos);
    EXPECT_EQ(cut.Left(), (std::vector<std::string>{kArchive, kArchive + ".sha256"}))
        << "no part file stays";
  }
}

}  // namespace
}  // namespace keepstow
