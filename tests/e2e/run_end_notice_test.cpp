// The word keepstow-run leaves when a run needs a look: the desktop's notification service on
// a session bus of the test's own, and the user's --notify-command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "history/run_history.h"
#include "sitelist/site_record.h"
#include "support/child_process.h"
#include "support/demo_panel_process.h"
#include "support/program_run.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::ChildProcess;
using testing::DemoPanelProcess;
using testing::EnvironmentWith;
using testing::TempFolder;

// Runs keepstow-run on folder with the given environment.
testing::ProgramOutcome RunKeepstow(const TempFolder& folder, std::vector<std::string> arguments,
                                    std::vector<std::string> environment) {
  arguments.insert(arguments.begin(),
                   {KEEPSTOW_RUN_PATH, "--folder", folder.Path(), "--retries=0"});
  return testing::RunProgram(arguments, environment);
}

std::string Record(const std::string& url, const std::string& login, const std::string& password) {
  return testing::SiteLine(url, login, password);
}

// An address of its own for this test's panel, which the program reaches on port 2082.
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.90." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + pid % 250);
}

// A session bus of the test's own; XDG_DATA_HOME is where it looks for services it may start.
std::unique_ptr<ChildProcess> PrivateSessionBus(const std::string& dataHome) {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--print-address", "--nofork"},
      EnvironmentWith({"XDG_DATA_HOME=" + dataHome}));
}

// A folder with a site whose password is wrong and one saved today already, whose history
// says it was saved yesterday too: the one failure is the only trouble.
class RunEndNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
    folder.Write("sites.ini", Record(address, "demo", "wrong") + Record("localhost", "demo", "pw"));
    folder.WriteArchive(BackupFileName("localhost", DateStamp(LocalToday())), "saved earlier");
    const auto now =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    history::RunHistory history(folder.Path());
    history::SiteOutcome saved;
    saved.address = "localhost";
    saved.login = "demo";
    saved.start = saved.end = now - std::chrono::hours(24);
    saved.outcome = history::Outcome::kSaved;
    saved.archiveName = "backup_localhost_earlier.tar.gz";
    history.RecordSite(history.BeginRun("keepstow-run", saved.start), saved);
  }

  std::string address = OwnLoopbackAddress();
  DemoPanelProcess panel{
      KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "demo"}, address + ":2082"};
  TempFolder folder;
  TempFolder scratch;
  const std::string failure =
      "Сайт " + address + " прислал не архив tar.gz: проверьте логин и пароль.";
};

TEST_F(RunEndNotice, AFailedSiteIsToldToTheDesktopAndToTheCommand) {
  const auto bus = PrivateSessionBus(scratch.Path());
  ASSERT_NE(bus->FirstLine(), "");
  const std::string busVariable = "DBUS_SESSION_BUS_ADDRESS=" + bus->FirstLine();
  const ChildProcess service({KEEPSTOW_FAKE_NOTIFICATION_SERVICE, scratch.File("sent")},
                             EnvironmentWith({busVariable}));
  ASSERT_EQ(service.FirstLine(), "ready");
  const std::string command = "cat > '" + scratch.File("stdin") +
                              "'; echo \"$KEEPSTOW_FAILED $KEEPSTOW_SAVED " +
                              "$KEEPSTOW_STALE\" > '" + scratch.File("counts") + "'";

  const testing::ProgramOutcome failed = RunKeepstow(
      folder, {"--keep-going", "--notify-command", command}, EnvironmentWith({busVariable}));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, failure + "\n") << "nothing more to say when all went out";
  const std::string body =
      "Сохранено 0, уже были 1, с ошибкой 1\n"
      "Не удалось: " +
      address + ": " + failure +
      "\n"
      "Нет свежего архива (за 2 дн.): " +
      address +
      "\n"
      // The panel took the password without TLS.
      "В журнале запуска есть предупреждения\n";
  const std::string oneLineBody =
      std::regex_replace(body.substr(0, body.size() - 1), std::regex("\n"), "\\n");
  EXPECT_EQ(scratch.Read("sent"),
            "app_name=Keepstow\nreplaces_id=0\napp_icon=keepstow\n"
            "summary=Не удалось сохранить 1 сайт\nbody=" +
                oneLineBody +
                "\nactions=\n"
                "hint desktop-entry=QString:keepstow\nhint urgency=uchar:2\nexpire_timeout=-1\n\n");
  EXPECT_EQ(scratch.Read("stdin"), "Не удалось сохранить 1 сайт\n" + body);
  EXPECT_EQ(scratch.Read("counts"), "1 0 1\n");

  // Nothing wrong, nothing said.
  folder.Write("sites.ini", Record("localhost", "demo", "pw"));
  std::filesystem::remove(scratch.File("sent"));
  std::filesystem::remove(scratch.File("counts"));
  const testing::ProgramOutcome fine =
      RunKeepstow(folder, {"--notify-command", command}, EnvironmentWith({busVariable}));
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(fine.err, "");
  EXPECT_FALSE(scratch.Has("sent"));
  EXPECT_FALSE(scratch.Has("counts"));
}

// Without a notification service, or without a bus at all, the run ends as it would have:
// no complaint, and no service started on demand to wait for.
TEST_F(RunEndNotice, NoServiceOrNoBusIsSilentlyNothing) {
  const std::string services = scratch.File("dbus-1/services/");
  std::filesystem::create_directories(services);
  scratch.Write("slow-service", "#!/bin/sh\ntouch '" + scratch.File("started") + "'\nsleep 60\n");
  std::filesystem::permissions(scratch.File("slow-service"), std::filesystem::perms::owner_all);
  scratch.Write("dbus-1/services/org.freedesktop.Notifications.service",
                "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" +
                    scratch.File("slow-service") + "\n");
  const auto bus = PrivateSessionBus(scratch.Path());
  ASSERT_NE(bus->FirstLine(), "");

  for (const std::string& address :
       {bus->FirstLine(), "unix:path=" + scratch.File("no-bus-here")}) {
    SCOPED_TRACE(address);
    const testing::ProgramOutcome outcome = RunKeepstow(
        folder, {"--keep-going"}, EnvironmentWith({"DBUS_SESSION_BUS_ADDRESS=" + address}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, failure + "\n");
  }
  EXPECT_FALSE(scratch.Has("started"));
}

TEST_F(RunEndNotice, ACommandThatFailsIsAWarningAndTheRunEndsAsItWould) {
  const testing::ProgramOutcome outcome = RunKeepstow(
      folder, {"--keep-going", "--notify-command", "read line; exit 7"}, EnvironmentWith({}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            failure + "\nkeepstow-run: внимание: команда --notify-command завершилась с кодом 7\n");
}

}  // namespace
}  // namespace keepstow
