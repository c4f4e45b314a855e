#include "backup/archive_retention.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "backup/unattended_run.h"
#include "panel/control_panel_session.h"
#include "sitelist/site_record.h"
#include "sitelist/win1251.h"
#include "support/memory_password_store.h"
#include "support/scripted_peer.h"
#include "support/tar_bytes.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using namespace std::chrono;
using testing::TempFolder;

// The log lines a run writes, as UTF-8, the time as "T".
class LogLines : public RunDisplay {
 public:
  std::vector<std::string> lines;

  int ListedSiteCount() override { return 1; }
  void ClearLog() override { lines.clear(); }
  void AppendLog(const std::string& line) override { lines.push_back(Utf8FromWin1251(line)); }
  void SetTitle(const std::string&) override {}
  void SetCommandsEnabled(bool) override {}
  void PumpEvents() override {}
};

std::string A(const std::string& date) {
  return "backup_a.ru_" + date + ".tar.gz";
}

std::set<std::string> FilesOf(const TempFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.insert(entry.path().filename());
  }
  return names;
}

RunContext ContextOn(const TempFolder& folder) {
  RunContext context;
  context.ProgramFolder = folder.Path();
  context.LongTimeText = [] { return std::string("T"); };
  context.Today = [] { return year_month_day{year(2026), month(12), day(16)}; };
  return context;
}

TEST(ArchiveRetention, KeepsTheNewestUpToTodayAndNothingElse) {
  const std::string today = "2026.12.16";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> files;
    int keep;
    std::set<std::string> left;
    std::vector<std::string> log;
  } cases[] = {
      {"today's counts as one of them; each goes with its .sha256",
       {{A(today), 1000},
        {A("2026.12.15"), 1000},
        {A("2026.12.14"), 1000},
        {A("2026.12.13"), 1000},
        {A("2026.12.13") + ".sha256", 80},
        {A("2026.12.15") + ".sha256", 80}},
       2,
       {A(today), A("2026.12.15"), A("2026.12.15") + ".sha256"},
       {"T:  Удалена старая резервная копия " + A("2026.12.13"),
        "T:  Удалена старая резервная копия " + A("2026.12.14")}},
      {"as many later dates as kept: today's stays all the same",
       {{A(today), 1000}, {A("2026.12.17"), 1000}, {A("2027.01.01"), 1000}},
       2,
       {A(today), A("2026.12.17"), A("2027.01.01")},
       {"T:  Внимание: архивы сайта a.ru с датой позже сегодняшней не учтены и не удалены: " +
        A("2026.12.17") + ", " + A("2027.01.01")}},
      {"later dates are not counted",
       {{A(today), 1000},
        {A("2026.12.25"), 1000},
        {A("2026.12.15"), 1000},
        {A("2026.12.14"), 1000}},
       2,
       {A(today), A("2026.12.25"), A("2026.12.15")},
       {"T:  Внимание: архивы сайта a.ru с датой позже сегодняшней не учтены и не удалены: " +
            A("2026.12.25"),
        "T:  Удалена старая резервная копия " + A("2026.12.14")}},
      {"names that hold no day are no archives",
       {{A(today), 1000},
        {A("9999.99.99"), 1000},
        {A("2026.02.30"), 1000},
        {A("2026.13.01"), 1000},
        {A("0000.12.15") + "x", 1000},
        {"backup_b.ru_2026.12.15.tar.gz", 1000}},
       1,
       {A(today), A("9999.99.99"), A("2026.02.30"), A("2026.13.01"), A("0000.12.15") + "x",
        "backup_b.ru_2026.12.15.tar.gz"},
       {}},
      {"today's much smaller than the largest older one: nothing goes",
       {{A(today), 47}, {A("2026.12.15"), 47}, {A("2026.12.14"), 100000}},
       1,
       {A(today), A("2026.12.15"), A("2026.12.14")},
       {"T:  Внимание: старые архивы сайта a.ru не удалены: сегодняшний архив в 2127.7 раз "
        "меньше самого большого из них"}},
      {"exactly half the largest is no shrink",
       {{A(today), 500}, {A("2026.12.15"), 1000}},
       1,
       {A(today)},
       {"T:  Удалена старая резервная копия " + A("2026.12.15")}},
      {"no archive of today: nothing goes",
       {{A("2026.12.15"), 1000}, {A("2026.12.14"), 1000}},
       1,
       {A("2026.12.15"), A("2026.12.14")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder folder;
    for (const auto& [name, size] : c.files) folder.Write(name, std::string(size, 'x'));
    LogLines display;
    RemoveOldArchives(display, ContextOn(folder), "a.ru", today, c.keep);
    EXPECT_EQ(FilesOf(folder), c.left);
    EXPECT_EQ(display.lines, c.log);
  }
}

TEST(ArchiveRetention, LinksAreNeitherArchivesNorFollowed) {
  const TempFolder folder, elsewhere;
  folder.Write(A("2026.12.16"), std::string(1000, 'x'));
  elsewhere.Write("victim", "keep me");
  std::filesystem::create_symlink(elsewhere.File("victim"), folder.File(A("2026.12.14")));
  folder.Write(A("2026.12.15"), std::string(1000, 'x'));
  LogLines display;
  RemoveOldArchives(display, ContextOn(folder), "a.ru", "2026.12.16", 1);
  EXPECT_EQ(FilesOf(folder), (std::set<std::string>{A("2026.12.16"), A("2026.12.14")}));
  EXPECT_EQ(elsewhere.Read("victim"), "keep me");
}

// A site whose panel sends an empty but valid archive night after night must not cost it its
// real archives, whatever --keep says.
class NightlyRuns : public ::testing::Test, public JobEnvironment {
 protected:
  std::unique_ptr<ControlPanelSession> NewSession(int) override {
    return std::make_unique<ControlPanelSession>(SessionSettings{peer.Port(), seconds(20)});
  }
  void FetchStarting(int, const std::string&, const std::string&) override {}
  void JobEnded(int) override {}

  RunTally Night(int dayOfDecember, const std::string& archive, int keep) {
    peer.Respond(Ok("<html>welcome</html>"));
    peer.Respond(Ok(archive));
    RunContext context = ContextOn(folder);
    context.Today = [dayOfDecember] {
      return year_month_day{year(2026), month(12), day(static_cast<unsigned>(dayOfDecember))};
    };
    UnattendedOptions options;
    options.Keep = keep;
    display.lines.clear();
    return UnattendedRun(display, *this, store, context, options);
  }

  static std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  TempFolder folder;
  testing::ScriptedPeer peer;
  testing::MemoryPasswordStore store;
  LogLines display;
};

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST_F(NightlyRuns, EmptyArchivesNightAfterNightKeepTheRealOnes) {
  folder.Write("sites.ini",
               PadField("127.0.0.1", 80) + PadField("admin", 40) + PadField("pw", 40) + "\r\n");
  const auto day = [](int d) {
    return "backup_127.0.0.1_2026.12." + std::string(d < 10 ? "0" : "") + std::to_string(d) +
           ".tar.gz";
  };
  for (int d = 1; d <= 3; ++d) {
    const RunTally tally = Night(d, testing::TarGzOf(RandomBytes(100000, d)), 2);
    EXPECT_EQ(tally.Saved, 1);
  }
  EXPECT_FALSE(folder.Has(day(1))) << "pruned as asked while the archives were real";
  const std::string empty = testing::TarGzOf("");
  for (int d = 4; d <= 8; ++d) {
    SCOPED_TRACE(d);
    const RunTally tally = Night(d, empty, 2);
    EXPECT_EQ(tally.Saved, 1);
    EXPECT_EQ(tally.Failed, 0);
    EXPECT_TRUE(folder.Has(day(2)) && folder.Has(day(3))) << "a real archive was deleted";
    bool held = false;
    for (const std::string& line : display.lines) {
      held |= line.starts_with("T:  Внимание: старые архивы сайта 127.0.0.1 не удалены: ");
    }
    EXPECT_TRUE(held) << "the log says why nothing was deleted";
  }
  EXPECT_TRUE(folder.Has(day(8)));

  // Real archives again: pruning goes on as asked.
  Night(9, testing::TarGzOf(RandomBytes(100000, 9)), 2);
  EXPECT_FALSE(folder.Has(day(2)));
  EXPECT_FALSE(folder.Has(day(7)));
  EXPECT_TRUE(folder.Has(day(8)) && folder.Has(day(9)));
}

}  // namespace
}  // namespace keepstow
