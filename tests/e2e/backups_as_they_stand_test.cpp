// What keepstow-run says of a folder's backups, across nights that go wrong: one rule for a good
// copy, an archive that belongs to its account, a history that cannot vouch, and a word to the
// user however a run fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <string>
#include <vector>

#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "folder/folder_lock.h"
#include "support/demo_panel_process.h"
#include "support/program_run.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::DemoPanelProcess;
using testing::ProgramOutcome;
using testing::SiteLine;
using testing::TempFolder;

// An address of its own for this test's panel, which the program reaches on port 2082.
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.96." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + pid % 250);
}

class BackupsAsTheyStand : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log(); }

  ProgramOutcome Run(std::vector<std::string> arguments = {}) const {
    arguments.insert(arguments.begin(),
                     {KEEPSTOW_RUN_PATH, "--folder", folder.Path(), "--retries=0"});
    return testing::RunProgram(arguments);
  }
  QJsonArray StatusSites() const {
    const ProgramOutcome status = Run({"--status", "--json"});
    return QJsonDocument::fromJson(QByteArray::fromStdString(status.out))["sites"].toArray();
  }
  std::string Today(const std::string& login = {}) const {
    return BackupFileName(address, DateStamp(LocalToday()), login);
  }

  std::string address = OwnLoopbackAddress();
  DemoPanelProcess panel{KEEPSTOW_DEMO_PANEL_PATH,
                         {"--account", "alice:a-pw:100K", "--account", "bob:b-pw:200K"},
                         address + ":2082"};
  TempFolder folder;
  TempFolder scratch;
};

// alice was saved today; the list then names bob on the same address. alice's archive is not
// bob's: bob's is fetched and takes the login form of the name.
TEST_F(BackupsAsTheyStand, AnArchiveBelongsToTheAccountThatSavedIt) {
  folder.Write("sites.ini", SiteLine(address, "alice", "a-pw"));
  ASSERT_EQ(Run().status, 0);
  const std::string alices = folder.Read(Today());

  folder.Write("sites.ini", SiteLine(address, "bob", "b-pw"));
  const ProgramOutcome bob = Run();
  EXPECT_EQ(bob.status, 0) << bob.err;
  EXPECT_EQ(bob.out.find("Уже есть резервная копия"), std::string::npos) << bob.out;
  EXPECT_NE(bob.out.find("Внимание: под именем " + Today() +
                         " уже сохранён архив другой учётной записи; архив сайта " + address +
                         " сохраняется как " + Today("bob")),
            std::string::npos)
      << bob.out;
  EXPECT_EQ(folder.Read(Today("bob")).size(), 200u << 10) << "bob's own archive";
  EXPECT_EQ(folder.Read(Today()), alices) << "alice's stays as it was";

  const QJsonArray sites = StatusSites();
  ASSERT_EQ(sites.size(), 1);
  EXPECT_EQ(sites[0]["newest_good"]["archive"].toString().toStdString(), Today("bob"));
  EXPECT_EQ(sites[0]["stale"], QJsonValue(false));
  // A second run finds bob's own archive.
  EXPECT_NE(Run().out.find("Уже есть резервная копия сайта " + address), std::string::npos);
}

// A night whose sites the history could not record leaves the status unable to vouch, until a
// run records again.
TEST_F(BackupsAsTheyStand, ANightTheHistoryCouldNotRecordIsNoGoodNightToTheStatus) {
  folder.Write("sites.ini", SiteLine(address, "alice", "a-pw"));
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Run({"--status"}).status, 0);

  // Tonight the history cannot be written (something that is no file stands at its WAL), and
  // the site fails.
  std::filesystem::remove(folder.File(Today()));
  std::filesystem::remove(folder.File(Today() + ".sha256"));
  folder.Write("sites.ini", SiteLine(address, "alice", "wrong"));
  std::filesystem::remove(folder.File("keepstow-history.sqlite-wal"));
  std::filesystem::create_directory(folder.File("keepstow-history.sqlite-wal"));
  const ProgramOutcome night = Run({"--quiet"});
  EXPECT_EQ(night.status, 1);
  EXPECT_NE(night.out.find("Внимание: история запусков не записана"), std::string::npos)
      << night.out;
  std::filesystem::remove(folder.File("keepstow-history.sqlite-wal"));

  const ProgramOutcome status = Run({"--status"});
  EXPECT_EQ(status.status, 1) << "the failure went unrecorded: nothing vouches for the site";
  EXPECT_NE(status.err.find("Состояние копий не подтверждено: запуск не смог записать историю"),
            std::string::npos)
      << status.err;

  // A night that records its sites again clears the mark.
  folder.Write("sites.ini", SiteLine(address, "alice", "a-pw"));
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Run({"--status"}).status, 0) << Run({"--status"}).err;
}

// Something that is no file at the history's name is refused at once: nothing waits on it.
TEST_F(BackupsAsTheyStand, AFifoAtTheHistoryHoldsNothingUp) {
  folder.Write("sites.ini", SiteLine(address, "alice", "a-pw"));
  ASSERT_EQ(::mkfifo(folder.File("keepstow-history.sqlite").c_str(), 0600), 0);
  const ProgramOutcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Внимание: история запусков не записана"), std::string::npos) << run.out;
  EXPECT_EQ(folder.Read(Today()).size(), 100u << 10);
  const ProgramOutcome status = Run({"--status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_NE(status.err.find("история запусков не читается"), std::string::npos) << status.err;
}

// However a run fails, the user hears of it: here the folder is busy with another run. And two
// accounts of one address are named with their logins.
TEST_F(BackupsAsTheyStand, ARunThatFailsAsAWholeStillTellsAndAccountsAreNamedByLogin) {
  const std::string command = "cat > '" + scratch.File("notice") + "'";
  folder.Write("sites.ini", SiteLine(address, "alice", "a-pw") + SiteLine(address, "bob", "no"));
  {
    const FolderLock otherRun(folder.Path());
    const ProgramOutcome busy = Run({"--notify-command", command});
    EXPECT_EQ(busy.status, 1);
    const std::string notice = scratch.Read("notice");
    EXPECT_TRUE(notice.starts_with("Резервное копирование не выполнено\nОшибка запуска: "))
        << notice;
    EXPECT_NE(notice.find("Нет свежего архива (за 2 дн.): " + address + " (alice), " + address +
                          " (bob)"),
              std::string::npos)
        << notice;
  }
  const ProgramOutcome night = Run({"--keep-going", "--notify-command", command});
  EXPECT_EQ(night.status, 1);
  EXPECT_EQ(night.err,
            "Сайт " + address + " (bob) прислал не архив tar.gz: проверьте логин и пароль.\n");
  EXPECT_NE(night.out.find("  " + address + " (bob): Сайт " + address + " (bob) прислал"),
            std::string::npos)
      << night.out;
  const std::string notice = scratch.Read("notice");
  EXPECT_NE(notice.find("Не удалось: " + address + " (bob): Сайт " + address + " (bob)"),
            std::string::npos)
      << notice;
  EXPECT_NE(notice.find("Нет свежего архива (за 2 дн.): " + address + " (bob)\n"),
            std::string::npos)
      << notice;
}

}  // namespace
}  // namespace keepstow
