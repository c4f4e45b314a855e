// The built keepstow-run, copied into a folder of its own, against the demo control panel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "backup/backup_run.h"
#include "backup/gzip_check.h"
#include "sitelist/site_record.h"
#include "sitelist/win1251.h"
#include "support/demo_panel_process.h"
#include "support/temp_folder.h"

extern char** environ;

namespace keepstow {
namespace {

using testing::DemoPanelProcess;
using testing::TempFolder;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the program with its standard output and error going to files of the folder.
Outcome RunIn(const TempFolder& folder, const std::string& program,
              const std::vector<std::string>& args = {}) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, folder.File("out.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, folder.File("err.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome outcome;
  // Started from another folder: the program must still work in its own.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = folder.Read("out.txt");
  outcome.err = folder.Read("err.txt");
  std::filesystem::remove(folder.File("out.txt"));
  std::filesystem::remove(folder.File("err.txt"));
  return outcome;
}

// The program always speaks to port 2082: give each test run an address of its own.
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.77." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + pid % 250);
}

std::string Record(const std::string& url, const std::string& login, const std::string& password) {
  return PadField(url, 80) + PadField(login, 40) + PadField(password, 40) + "\r\n";
}

// Log lines with the time replaced by "T", so that they can be compared.
std::string WithoutTimes(const std::string& out) {
  return std::regex_replace(out, std::regex("^[0-9]{1,2}:[0-9]{2}:[0-9]{2}", std::regex::multiline), "T");
}

bool IsCompleteGzip(const std::string& bytes) {
  GzipCheck check;
  check.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return check.Finish() == GzipCheck::Verdict::Complete;
}

class KeepstowRun : public ::testing::Test {
 protected:
  KeepstowRun() {
    std::filesystem::copy_file(KEEPSTOW_RUN_PATH, folder.File("keepstow-run"));
    program = folder.File("keepstow-run");
  }
  std::string ArchiveName(const std::string& url) const {
    return BackupFileName(url, DateStamp(LocalToday()));
  }

  TempFolder folder;
  TempFolder elsewhere;
  std::string program;
  std::string address = OwnLoopbackAddress();
};

TEST_F(KeepstowRun, DownloadsThenSkipsAndPrintsTheLog) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--user", "demo", "--pass", "demo", "--archive-size", "2M"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo") + Record("localhost", "demo", "demo"));
  // "localhost" has no panel on 2082; it is saved already, so it is skipped.
  folder.Write(ArchiveName("localhost"), "");

  const Outcome first = RunIn(elsewhere, program);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(WithoutTimes(first.out),
            "T:  Скачивание резервных копий начато\n\n"
            "T:  Подключение к сайту " + address + "  (1 из 2)\n"
            "T:  Подключено\n"
            "T:  Резервная копия получена\n"
            "T:  Резервная копия сохранена\n\n"
            "T:  Уже есть резервная копия сайта localhost  (2 из 2)\n\n"
            "T:  Скачивание резервных копий завершено\n");
  EXPECT_EQ(first.err, "") << "no progress line when standard error is no terminal";
  const std::string archive = folder.Read(ArchiveName(address));
  EXPECT_EQ(archive.size(), 2u << 20);
  EXPECT_TRUE(IsCompleteGzip(archive));

  const Outcome second = RunIn(elsewhere, program);
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(WithoutTimes(second.out).find("T:  Уже есть резервная копия сайта " + address + "  (1 из 2)\n"),
            std::string::npos);
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, AWrongPasswordFailsWithoutAnArchive) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "demo"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "wrong") + Record("never.example", "x", "y"));

  const Outcome outcome = RunIn(elsewhere, program);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Сайт " + address + " прислал не архив tar.gz: проверьте логин и пароль.\n");
  EXPECT_TRUE(WithoutTimes(outcome.out).ends_with("\nT:  Подключено\n")) << outcome.out;
  EXPECT_EQ(outcome.out.find("never.example"), std::string::npos) << "the run ends at the failure";
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_EQ(entry.path().filename().string().find("backup_"), std::string::npos) << entry.path();
  }
}

TEST_F(KeepstowRun, WorksFromAFolderNamedInAnyLanguage) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "demo"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  const std::string cyrillicSite = Win1251FromUtf8("сайт.рф");
  for (const std::string name : {"Бэкапы", "café", "备份"}) {
    SCOPED_TRACE(name);
    const std::string sub = name + "/";
    std::filesystem::create_directory(folder.File(name));
    std::filesystem::copy_file(KEEPSTOW_RUN_PATH, folder.File(sub + "keepstow-run"));
    folder.Write(sub + "sites.ini",
                 Record(cyrillicSite, "x", "y") + Record(address, "demo", "demo"));
    // Saved earlier today, under the name a person reads.
    folder.Write(sub + "backup_сайт.рф_" + DateStamp(LocalToday()) + ".tar.gz", "");

    const Outcome outcome = RunIn(elsewhere, folder.File(sub + "keepstow-run"));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(
        WithoutTimes(outcome.out).find("T:  Уже есть резервная копия сайта сайт.рф  (1 из 2)\n"),
        std::string::npos)
        << outcome.out;
    EXPECT_TRUE(IsCompleteGzip(folder.Read(sub + ArchiveName(address))));
  }
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, AFailureNamesTheSiteAndTheFile) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "demo"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));
  // A folder where the archive should go is no saved archive, and no file can replace it.
  std::filesystem::create_directory(folder.File(ArchiveName(address)));

  const Outcome outcome = RunIn(elsewhere, program);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            address + ": " + folder.File(ArchiveName(address)) + ": File access denied.\n");
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, ArgumentsAndAMissingList) {
  const Outcome missing = RunIn(elsewhere, program);
  EXPECT_EQ(missing.status, 0);
  EXPECT_NE(missing.err.find("sites.ini"), std::string::npos);
  EXPECT_EQ(missing.out, "");

  const Outcome help = RunIn(elsewhere, program, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: keepstow-run"), std::string::npos);

  const Outcome wrong = RunIn(elsewhere, program, {"--window"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("Usage: keepstow-run"), std::string::npos);
}

}  // namespace
}  // namespace keepstow
