// The built keepstow-run, copied into a folder of its own, against the demo control panel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "integrity/archive_check.h"
#include "sitelist/site_record.h"
#include "sitelist/win1251.h"
#include "support/demo_panel_process.h"
#include "support/gzip_bytes.h"
#include "support/scripted_peer.h"
#include "support/site_list_lines.h"
#include "support/tar_bytes.h"
#include "support/temp_folder.h"

extern char** environ;

namespace keepstow {
namespace {

using testing::DemoPanelProcess;
using testing::TarGzOf;
using testing::TempFolder;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The tests here meet refused and cut connections on purpose, and see them fail at once:
// without "--retries" of their own (which come later, and win) they retry nothing. The option
// goes right after the runner, wherever it stands (behind setpriv, say).
std::vector<std::string> Arguments(const std::string& program,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  const auto runner = std::find_if(all.begin(), all.end(), [](const std::string& arg) {
    return arg.ends_with("keepstow-run");
  });
  all.insert(runner == all.end() ? all.end() : runner + 1, "--retries=0");
  return all;
}

// Starts the program with its standard output on outFd (a file or a pipe) and its standard
// error in the file errPath; returns its process id, or 0.
pid_t Start(const std::vector<std::string>& arguments, int outFd, const std::string& errPath,
            char* const* environment = environ) {
  std::vector<std::string> all = arguments;
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // Started from another folder: the program must still work in its own.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 when the program did not exit by itself (a signal ended it).
int Finish(pid_t pid) {
  int status = 0;
  if (pid == 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with its standard output and error going to files of the folder.
Outcome RunIn(const TempFolder& folder, const std::string& program,
              const std::vector<std::string>& args = {}) {
  const int out =
      ::open(folder.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Outcome outcome;
  outcome.status = Finish(Start(Arguments(program, args), out, folder.File("err.txt")));
  ::close(out);
  outcome.out = folder.Read("out.txt");
  outcome.err = folder.Read("err.txt");
  std::filesystem::remove(folder.File("out.txt"));
  std::filesystem::remove(folder.File("err.txt"));
  return outcome;
}

// The program always speaks to port 2082: give each test run addresses of its own, one for
// each panel a test needs.
std::string OwnLoopbackAddress(int panel = 0) {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string(77 + panel) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
         std::to_string(1 + pid % 250);
}

std::string Record(const std::string& url, const std::string& login, const std::string& password) {
  return testing::SiteLine(url, login, password);
}

// The line before "Подключено" of a site written as a bare host whose panel has no TLS port:
// the program always tries TLS first, and the demo panels here speak plain HTTP only.
std::string PlainWarning(const std::string& site) {
  return "T:  Внимание: сайт " + site +
         " не ответил по HTTPS, пароль передан без шифрования. Чтобы разрешить это и не видеть "
         "предупреждения, запишите адрес сайта как http://" +
         site + "\n";
}

// Log lines with the time replaced by "T", so that they can be compared.
std::string WithoutTimes(const std::string& out) {
  return std::regex_replace(out, std::regex("^[0-9]{1,2}:[0-9]{2}:[0-9]{2}", std::regex::multiline),
                            "T");
}

// The log without the summary line that ends every run's output; the summary in `summary`.
std::string LogOf(const std::string& out, std::string* summary = nullptr) {
  const std::size_t last = out.rfind("Итого: ");
  if (last == std::string::npos || (last != 0 && out[last - 1] != '\n')) return out;
  if (summary) *summary = out.substr(last);
  return out.substr(0, last);
}

bool IsCompleteArchive(const std::string& bytes) {
  ArchiveCheck check;
  check.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return check.Finish() == ArchiveCheck::Verdict::Complete;
}

std::vector<std::string> PartFiles(const TempFolder& folder) {
  std::vector<std::string> parts;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    if (entry.path().extension() == ".part") parts.push_back(entry.path().filename());
  }
  return parts;
}

// Waits, within a generous bound, until condition holds; false if it never did.
bool EventuallyTrue(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    ::usleep(10000);
  }
  return false;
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
  folder.WriteArchive(ArchiveName("localhost"), "saved earlier");

  const Outcome first = RunIn(elsewhere, program);
  EXPECT_EQ(first.status, 0) << first.err;
  std::string summary;
  EXPECT_EQ(WithoutTimes(LogOf(first.out, &summary)),
            "T:  Скачивание резервных копий начато\n\n"
            "T:  Подключение к сайту " +
                address + "  (1 из 2)\n" + PlainWarning(address) +
                "T:  Подключено\n"
                "T:  Резервная копия получена\n"
                "T:  Резервная копия сохранена\n\n"
                "T:  Уже есть резервная копия сайта localhost  (2 из 2)\n\n"
                "T:  Скачивание резервных копий завершено\n");
  EXPECT_TRUE(std::regex_match(
      summary, std::regex("Итого: сохранено 1, уже были 1, с ошибкой 0; получено 2 МБ "
                          "за [0-9]+\\.[0-9] с\n")))
      << summary;
  EXPECT_EQ(first.err, "") << "no progress line when standard error is no terminal";
  const std::string archive = folder.Read(ArchiveName(address));
  EXPECT_EQ(archive.size(), 2u << 20);
  EXPECT_TRUE(IsCompleteArchive(archive));

  const Outcome second = RunIn(elsewhere, program);
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(WithoutTimes(second.out)
                .find("T:  Уже есть резервная копия сайта " + address + "  (1 из 2)\n"),
            std::string::npos);
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, EverySiteOfARunGoesIntoTheHistoryThatStatusReads) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "s3cret-pass"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini",
               Record(address, "demo", "s3cret-pass") + Record(address, "other", "wrong-pass"));

  const Outcome run = RunIn(elsewhere, program, {"--keep-going"});
  EXPECT_EQ(run.status, 1) << run.err;
  const Outcome status = RunIn(elsewhere, program, {"--status", "--json"});
  EXPECT_EQ(status.status, 1) << "the failed site has no archive: " << status.out;
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(status.out));
  const QJsonArray sites = json["sites"].toArray();
  ASSERT_EQ(sites.size(), 2) << status.out;
  EXPECT_EQ(sites[0]["stale"], QJsonValue(false));
  EXPECT_EQ(sites[0]["newest_good"]["age_days"], QJsonValue(0));
  EXPECT_EQ(sites[1]["stale"], QJsonValue(true));
  EXPECT_EQ(sites[1]["failed_in_row"], QJsonValue(1));
  EXPECT_FALSE(sites[1]["last_failure"].toString().isEmpty());
  // The history keeps what happened, never a password.
  for (const char* file : {"keepstow-history.sqlite", "keepstow-history.sqlite-wal"}) {
    if (!folder.Has(file)) continue;
    const std::string bytes = folder.Read(file);
    EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("wrong-pass"), std::string::npos) << file;
  }
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, AHistoryThatCannotBeWrittenIsAWarningAndTheArchiveIsSaved) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "demo"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));
  std::filesystem::create_directory(folder.File("keepstow-history.sqlite"));

  const Outcome run = RunIn(elsewhere, program, {"--quiet"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Внимание: история запусков не записана, резервные копии это не "
                         "затрагивает: "),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(address))));
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, AWrongPasswordFailsWithoutAnArchive) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "demo"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "wrong") + Record("never.example", "x", "y"));

  const Outcome outcome = RunIn(elsewhere, program);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "Сайт " + address + " прислал не архив tar.gz: проверьте логин и пароль.\n");
  EXPECT_TRUE(
      WithoutTimes(LogOf(outcome.out)).ends_with(PlainWarning(address) + "T:  Подключено\n"))
      << outcome.out;
  EXPECT_EQ(outcome.out.find("never.example"), std::string::npos) << "the run ends at the failure";
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_EQ(entry.path().filename().string().find("backup_"), std::string::npos) << entry.path();
  }
}

TEST_F(KeepstowRun, WorksFromAFolderNamedInAnyLanguage) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "demo"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  const std::string cyrillicSite = Win1251FromUtf8("сайт.рф").Bytes();
  for (const std::string name : {"Бэкапы", "café", "备份"}) {
    SCOPED_TRACE(name);
    const std::string sub = name + "/";
    std::filesystem::create_directory(folder.File(name));
    std::filesystem::copy_file(KEEPSTOW_RUN_PATH, folder.File(sub + "keepstow-run"));
    folder.Write(sub + "sites.ini",
                 Record(cyrillicSite, "x", "y") + Record(address, "demo", "demo"));
    // Saved earlier today, under the name a person reads.
    folder.WriteArchive(sub + "backup_сайт.рф_" + DateStamp(LocalToday()) + ".tar.gz",
                        "saved earlier");

    const Outcome outcome = RunIn(elsewhere, folder.File(sub + "keepstow-run"));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(
        WithoutTimes(outcome.out).find("T:  Уже есть резервная копия сайта сайт.рф  (1 из 2)\n"),
        std::string::npos)
        << outcome.out;
    EXPECT_TRUE(IsCompleteArchive(folder.Read(sub + ArchiveName(address))));
  }
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, AFailureNamesTheSiteAndTheFileRightAfterTheLogin) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "demo"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));
  // A folder where the archive should go is no saved archive, and no file can replace it:
  // refused before the download starts.
  std::filesystem::create_directory(folder.File(ArchiveName(address)));

  const Outcome outcome = RunIn(elsewhere, program);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, address + ": Cannot create file \"" + folder.File(ArchiveName(address)) +
                             "\". Is a directory.\n");
  EXPECT_TRUE(
      WithoutTimes(LogOf(outcome.out)).ends_with(PlainWarning(address) + "T:  Подключено\n"))
      << outcome.out;
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, ASiteThatTakesTooLongEndsAtTheSiteTimeLimit) {
  // Steady enough for every wait, but an archive that would take a minute.
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--any-login", "--archive-size", "64K", "--rate", "1K"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));

  const Outcome outcome = RunIn(elsewhere, program, {"--site-time-limit", "0.0003"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Socket Error # 10060\nConnection timed out. Архив сайта " + address +
                             " получен не полностью, ничего не сохранено.\n");
  EXPECT_FALSE(folder.Has(ArchiveName(address)));
  EXPECT_TRUE(PartFiles(folder).empty());
  EXPECT_TRUE(panel.Stop() == 0);
}

// Two accounts on one panel, and a third whose password is wrong: in turn or at once, each
// account's archive is its own (the panel gives each account an archive of its own size) and
// the wrong password never rides on another account's session.
TEST_F(KeepstowRun, AccountsOfOnePanelEachKeepTheirOwnArchiveAndSession) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--user", "demo", "--pass", "demo", "--archive-size", "100K", "--account",
                          "alice:a-pw:300K", "--account", "bob:b-pw:200K"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  const std::string date = DateStamp(LocalToday());
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    for (const char* login : {"alice", "bob", "demo"}) {
      std::filesystem::remove(folder.File(BackupFileName(address, date, login)));
      std::filesystem::remove(folder.File(BackupFileName(address, date, login) + ".sha256"));
    }
    folder.Write("sites.ini", Record(address, "alice", "a-pw") + Record(address, "demo", "wrong") +
                                  Record(address, "bob", "b-pw"));
    const Outcome outcome = RunIn(elsewhere, program, {"--keep-going", "--jobs", jobs});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Сайт " + address + " (demo) прислал не архив tar.gz: проверьте логин и пароль.\n")
        << "named with its login";
    EXPECT_EQ(folder.Read(BackupFileName(address, date, "alice")).size(), 300u << 10);
    EXPECT_EQ(folder.Read(BackupFileName(address, date, "bob")).size(), 200u << 10);
    EXPECT_FALSE(folder.Has(BackupFileName(address, date, "demo")));
    EXPECT_FALSE(folder.Has(BackupFileName(address, date)));
  }
  EXPECT_TRUE(panel.Stop() == 0);
}

// Two jobs share one limit: together they take at least as long as the limit allows (a bound
// that a slow machine only makes safer), and both archives arrive whole.
TEST_F(KeepstowRun, ARateLimitHoldsTwoJobsTogetherAndTheArchivesAreWhole) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--user", "demo", "--pass", "demo", "--account", "alice:a-pw:320K",
                          "--account", "bob:b-pw:192K"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "alice", "a-pw") + Record(address, "bob", "b-pw"));
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = RunIn(elsewhere, program, {"--jobs", "2", "--limit-rate", "1M"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_GE(took, std::chrono::milliseconds(400)) << "512 KiB at 1 MiB/s";
  const std::string date = DateStamp(LocalToday());
  for (const auto& [login, size] : {std::pair{"alice", 320u << 10}, std::pair{"bob", 192u << 10}}) {
    EXPECT_EQ(folder.Read(BackupFileName(address, date, login)).size(), size) << login;
  }
  const Outcome verified = RunIn(elsewhere, program, {"--verify"});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_TRUE(panel.Stop() == 0);
}

// What cron gives a job: a home and little else. The session bus of the test session is
// reached only through the runtime folder's "bus", as a user's session bus is.
TEST_F(KeepstowRun, UnderCronTheStoreIsReachedThroughTheRuntimeFoldersBus) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr);
  const std::string address(bus);
  ASSERT_TRUE(address.starts_with("unix:path=")) << address;
  const std::string socket = address.substr(10, address.find(',') - 10);
  folder.Write("sites.ini", Record(this->address, "demo", ""));

  const TempFolder runtime;
  std::vector<std::string> variables{"HOME=" + elsewhere.Path(),
                                     "XDG_RUNTIME_DIR=" + runtime.Path(), "PATH=/usr/bin:/bin"};
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  const auto run = [&] {
    const int out = ::open(elsewhere.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int status = Finish(Start({program}, out, elsewhere.File("err.txt"), environment.data()));
    ::close(out);
    return std::make_pair(status, elsewhere.Read("err.txt"));
  };

  const auto [lostStatus, lost] = run();
  EXPECT_EQ(lostStatus, 1);
  EXPECT_EQ(lost.find("не сохранён пароль"), std::string::npos) << "no store without a bus";
  EXPECT_NE(lost.find("Хранилище паролей рабочего стола недоступно"), std::string::npos) << lost;

  std::filesystem::create_symlink(socket, runtime.File("bus"));
  const auto [foundStatus, found] = run();
  EXPECT_EQ(foundStatus, 1);
  EXPECT_EQ(found, "Для сайта " + this->address + " с логином demo не сохранён пароль.\n")
      << "the store answered";
}

TEST_F(KeepstowRun, ArgumentsAndAMissingList) {
  // A scheduled run with no site to save is set up wrong: it says so, quiet or not.
  const std::string noList = "В папке " + folder.Path() +
                             " нет списка сайтов sites.ini: добавьте сайты в окне программы\n";
  const std::string noSite =
      "В списке сайтов " + folder.File("sites.ini") + " нет ни одного сайта\n";
  const struct {
    std::string list;  // none when empty
    std::vector<std::string> args;
    std::string err;
  } nothingToDo[] = {
      {"", {}, noList},
      {"", {"--quiet"}, noList},
      {"\r\n" + Record("", "demo", "demo"), {"--quiet"}, noSite},
  };
  for (const auto& c : nothingToDo) {
    SCOPED_TRACE(c.err);
    if (c.list.empty()) {
      std::filesystem::remove(folder.File("sites.ini"));
    } else {
      folder.Write("sites.ini", c.list);
    }
    const Outcome nothing = RunIn(elsewhere, program, c.args);
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, c.err);
    EXPECT_EQ(nothing.out, "");
  }

  const Outcome help = RunIn(elsewhere, program, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Использование: keepstow-run [ПАРАМЕТР]...\n")) << help.out;
  for (const std::string option :
       {"--folder ПАПКА ", "--keep-going ", "--keep N ", "--jobs N ", "--site-time-limit ЧАСЫ ",
        "--limit-rate СКОРОСТЬ ", "--quiet ", "--password-command КОМАНДА ", "--ping-url АДРЕС ",
        "--metrics-file ФАЙЛ ", "--verify [ФАЙЛ]... ", "--version ", "--help "}) {
    EXPECT_NE(help.out.find("\n  " + option), std::string::npos) << option;
  }
  const Outcome version = RunIn(elsewhere, program, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "keepstow-run " KEEPSTOW_PROJECT_VERSION "\n");
  EXPECT_EQ(version.err, "");

  // What is wrong, on one line, and where to read more; never the whole help.
  const std::string missing = elsewhere.File("missing");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } usageErrors[] = {
      {{"--window"}, "неизвестный параметр «--window»"},
      {{"--keep"}, "--keep: нужно значение"},
      {{"--keep", "0"}, "--keep: нужно число от 1 до 100000, а не «0»"},
      {{"--keep=2\n3"}, "--keep: нужно число от 1 до 100000, а не «2?3»"},
      {{"--quiet=yes"}, "--quiet не принимает значения"},
      {{"--version=2"}, "--version не принимает значения"},
      {{"--folder", missing}, "--folder: папки «" + missing + "» нет"},
      {{"--verify", "--folder", missing}, "--folder: папки «" + missing + "» нет"},
      {{"some.tar.gz"}, "неизвестный параметр «some.tar.gz»"},
      {{"--verify", "--keep", "2"}, "--verify не сочетается ни с --keep, ни с --keep-going"},
      {{"--verify", "--jobs", "17"}, "--jobs: нужно число от 1 до 16, а не «17»"},
      // The address's query and user name stay out of sight: either may hold a key.
      {{"--ping-url", "ftp://u:key@hc.example/x?k=1"},
       "--ping-url: адрес «ftp://hc.example/x?…» не годится: нужен адрес http:// или https://"},
  };
  for (const auto& usage : usageErrors) {
    SCOPED_TRACE(usage.args[0]);
    const Outcome wrong = RunIn(elsewhere, program, usage.args);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "keepstow-run: " + usage.says + "\nПодробнее: keepstow-run --help\n");
    EXPECT_EQ(wrong.out, "");
  }
}

TEST_F(KeepstowRun, ASecondRunOnTheFolderStopsAtOnceAndLeavesTheFirstAlone) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--any-login", "--archive-size", "2M", "--stall-after", "100K"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));

  const int firstOut =
      ::open(elsewhere.File("first.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const pid_t first = Start({program}, firstOut, elsewhere.File("first-err.txt"));
  ::close(firstOut);
  ASSERT_NE(first, 0);
  // The first run is stuck half-way through the archive, its part file in the folder.
  ASSERT_TRUE(EventuallyTrue([&] { return PartFiles(folder).size() == 1; }));
  const std::vector<std::string> part = PartFiles(folder);
  const std::string partBytes = folder.Read(part[0]);

  const Outcome second = RunIn(elsewhere, program);
  std::string shownFolder = folder.Path();
  shownFolder.pop_back();
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "Папка " + shownFolder +
                            " уже занята другим запуском резервного копирования: дождитесь его "
                            "окончания.\n");
  EXPECT_EQ(second.out, "") << "nothing shown as started";
  EXPECT_EQ(PartFiles(folder), part) << "the first run's part file is not touched";
  EXPECT_EQ(folder.Read(part[0]), partBytes);

  // A signal ends the first run and takes its part file along; nothing stands as saved.
  ::kill(first, SIGTERM);
  EXPECT_EQ(Finish(first), 128 + SIGTERM);
  EXPECT_TRUE(PartFiles(folder).empty());
  EXPECT_FALSE(folder.Has(ArchiveName(address)));
}

TEST_F(KeepstowRun, LinksPlantedAtTheArchiveNamesAreNeverFollowed) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--any-login", "--archive-size", "1M"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));
  elsewhere.Write("victim", "keep me");
  const std::string oldPartName = folder.File(ArchiveName(address) + ".part");
  ASSERT_EQ(::symlink(elsewhere.File("victim").c_str(), oldPartName.c_str()), 0);

  const Outcome saved = RunIn(elsewhere, program);
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(elsewhere.Read("victim") == "keep me") << "the link's target was written";
  EXPECT_TRUE(std::filesystem::is_symlink(oldPartName));
  EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(address))));
  struct stat info {};
  ASSERT_EQ(::lstat(folder.File(ArchiveName(address)).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by its owner alone";

  // A link at the final name that leads nowhere: the skip rule does not take it as saved,
  // and the archive is refused at once rather than created at the link's target.
  std::filesystem::remove(folder.File(ArchiveName(address)));
  const std::string target = elsewhere.File("planted-target");
  ASSERT_EQ(::symlink(target.c_str(), folder.File(ArchiveName(address)).c_str()), 0);
  const Outcome refused = RunIn(elsewhere, program);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, address + ": Cannot create file \"" + folder.File(ArchiveName(address)) +
                             "\". File exists.\n");
  EXPECT_TRUE(
      WithoutTimes(LogOf(refused.out)).ends_with(PlainWarning(address) + "T:  Подключено\n"))
      << refused.out;
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(PartFiles(folder), std::vector<std::string>{ArchiveName(address) + ".part"})
      << "only the planted link, which is no part file of ours";
}

TEST_F(KeepstowRun, AClosedOutputPipeEndsTheRunCleanly) {
  // A peer of our own on the runner's port, so that the archive waits until the pipe is shut.
  testing::ScriptedPeer peer(address, 2082);
  const std::string archive = TarGzOf(std::string(200000, 'a'));
  peer.Respond("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  peer.Expect(testing::Exchange()
                  .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) +
                        "\r\n\r\n" + archive.substr(0, 100))
                  .AwaitRelease()
                  .Send(archive.substr(100)));
  folder.Write("sites.ini", Record(address, "demo", "demo") + Record("never.example", "x", "y"));

  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  const pid_t run = Start({program}, pipeEnds[1], elsewhere.File("err.txt"));
  ::close(pipeEnds[1]);
  ASSERT_NE(run, 0);
  std::string out;
  char block[256];
  for (ssize_t got; out.find("Подключено\n") == std::string::npos &&
                    (got = ::read(pipeEnds[0], block, sizeof block)) > 0;) {
    out.append(block, static_cast<std::size_t>(got));
  }
  ASSERT_TRUE(EventuallyTrue([&] { return PartFiles(folder).size() == 1; }));
  ::close(pipeEnds[0]);  // as "| head" does once it has its lines
  peer.Release();

  EXPECT_EQ(Finish(run), 1) << "ended by its own hand, not by SIGPIPE";
  EXPECT_EQ(
      elsewhere.Read("err.txt"),
      address +
          ": keepstow-run: журнал не удаётся записать в стандартный вывод, запуск остановлен.\n");
  EXPECT_TRUE(PartFiles(folder).empty());
  EXPECT_EQ(peer.Requests().size(), 2u) << "the next site is not attempted";
}

TEST_F(KeepstowRun, WorksOnTheFolderItIsGiven) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--any-login", "--archive-size", "1M"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  TempFolder data;
  data.Write("sites.ini", Record(address, "demo", "demo"));

  // Given with a trailing separator or without: the same folder.
  for (std::string given : {data.Path(), data.Path().substr(0, data.Path().size() - 1)}) {
    SCOPED_TRACE(given);
    std::filesystem::remove(data.File(ArchiveName(address)));
    const Outcome outcome = RunIn(elsewhere, program, {"--folder", given});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(IsCompleteArchive(data.Read(ArchiveName(address))));
    EXPECT_FALSE(folder.Has(ArchiveName(address))) << "nothing in the program's own folder";
  }

  // The lock is the given folder's too.
  const Outcome listMissing = RunIn(elsewhere, program, {"--folder", elsewhere.Path()});
  EXPECT_EQ(listMissing.status, 1);
  EXPECT_NE(listMissing.err.find(elsewhere.Path()), std::string::npos);
  EXPECT_TRUE(panel.Stop() == 0);
}

// Without a desktop the password comes from the user's command; the panel receives it exactly,
// in UTF-8 as a browser sends it, whatever characters it holds.
TEST_F(KeepstowRun, APasswordCommandGivesThePasswordsTheListLacks) {
  const std::string password = "пароль&x=1 #2+%3F";
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--user", "Вася", "--pass", password, "--archive-size", "1M"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  // No password in its column: the list may stay readable.
  folder.Write("sites.ini", Record(address, Win1251FromUtf8("Вася").Bytes(), ""));
  ASSERT_EQ(::chmod(folder.File("sites.ini").c_str(), 0644), 0);

  const std::string known =
      "test \"$KEEPSTOW_SITE\" = " + address + " && test \"$KEEPSTOW_LOGIN\" = 'Вася' && ";
  struct Case {
    std::string command;
    std::string failure;  // after "ADDRESS: "; empty when the site is saved
  };
  const std::vector<Case> cases = {
      {known + "echo \"$KEEPSTOW_LOGIN-secret\"; exit 3",
       "Команда --password-command завершилась с кодом 3, пароль сайта не получен"},
      {known + "true",
       "Команда --password-command ничего не вывела (код 0), пароль сайта не получен"},
      {"kill -9 $$", "Команда --password-command прервана сигналом 9, пароль сайта не получен"},
      {known + "printf '%s\\r\\n%s\\n' '" + password + "' 'the next line'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome outcome = RunIn(elsewhere, program, {"--password-command", c.command});
    if (c.failure.empty()) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(address))));
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, address + ": " + c.failure + ".\n");
      EXPECT_EQ(outcome.out.find("secret"), std::string::npos) << "the output is never shown";
      EXPECT_FALSE(folder.Has(ArchiveName(address)));
    }
  }
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, RefusesAListThatShowsItsPasswordsToOthers) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--any-login", "--archive-size", "1M"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "") + Record(address + "0", "demo", "demo"));
  const std::string list = folder.File("sites.ini");
  for (const mode_t mode : {0640, 0604, 0644}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(list.c_str(), mode), 0);
    const Outcome refused = RunIn(elsewhere, program, {"--password-command", "echo demo"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Выполните chmod 600 " + list +
                               ": файл хранит пароли сайтов, но его могут читать и другие "
                               "пользователи.\n");
    EXPECT_EQ(refused.out, "");
  }
  ASSERT_EQ(::chmod(list.c_str(), 0600), 0);
  folder.Write("sites.ini", Record(address, "demo", "demo"));
  const Outcome saved = RunIn(elsewhere, program);
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(address))));
}

// A signal stops the run and takes the part file of the archive under way along.
TEST_F(KeepstowRun, SigtermAndSigquitRemoveThePartFile) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--any-login", "--archive-size", "2M", "--stall-after", "1M"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));
  // A part file with bytes on disk: the download is under way, the part file known to the run.
  const auto receiving = [&] {
    const std::vector<std::string> parts = PartFiles(folder);
    return parts.size() == 1 && std::filesystem::file_size(folder.File(parts[0])) > 0;
  };
  for (const int signal : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const int out =
        ::open(elsewhere.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t run = Start({program}, out, elsewhere.File("err.txt"));
    ::close(out);
    ASSERT_NE(run, 0);
    ASSERT_TRUE(EventuallyTrue(receiving));
    ::kill(run, signal);
    EXPECT_EQ(Finish(run), 128 + signal);
    EXPECT_TRUE(PartFiles(folder).empty());
    EXPECT_FALSE(folder.Has(ArchiveName(address)));
  }
}

TEST_F(KeepstowRun, AShrunkenArchiveIsPointedOutAndCountedAndEveryArchiveCarriesItsSha256) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--any-login", "--archive-size", "1M"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));
  folder.Write(BackupFileName(address, "2001.01.01"), std::string(5 << 19, 'o'));  // 2.5 MiB

  const Outcome outcome = RunIn(elsewhere, program);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::string summary;
  const std::string log = WithoutTimes(LogOf(outcome.out, &summary));
  EXPECT_NE(log.find("T:  Резервная копия сохранена\n"
                     "T:  Внимание: архив сайта " +
                     address + " в 2.5 раз меньше предыдущего\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(
      summary.starts_with("Итого: сохранено 1, уже были 0, с ошибкой 0, меньше прежнего 1; "))
      << summary;

  const std::string archive = ArchiveName(address);
  EXPECT_EQ(folder.Read(archive).size(), 1u << 20);
  const std::string command =
      "cd '" + folder.Path() + "' && sha256sum --quiet -c '" + archive + ".sha256' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "sha256sum -c refuses it";

  // Quiet, as a cron job runs it, with --keep: the warnings and the summary still show, and
  // the larger old archive stays. So does one dated after today, which counts for nothing.
  std::filesystem::remove(folder.File(archive));
  folder.Write(BackupFileName(address, "2999.01.01"), "from a clock that ran ahead");
  const Outcome quiet = RunIn(elsewhere, program, {"--quiet", "--keep", "1"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  const std::string quietLog = WithoutTimes(LogOf(quiet.out, &summary));
  EXPECT_EQ(
      quietLog,
      PlainWarning(address) + "T:  Внимание: архив сайта " + address +
          " в 2.5 раз меньше предыдущего\n"
          "T:  Внимание: архивы сайта " +
          address + " с датой позже сегодняшней не учтены и не удалены: backup_" + address +
          "_2999.01.01.tar.gz\n"
          "T:  Внимание: сегодняшний архив сайта " +
          address +
          " в 2.5 раз меньше самого большого из прежних, поэтому сохраняется и архив backup_" +
          address +
          "_2001.01.01.tar.gz как образец. Если сайт действительно стал меньше, удалите этот "
          "архив вручную, и старые архивы снова будут удаляться как обычно\n");
  EXPECT_TRUE(
      summary.starts_with("Итого: сохранено 1, уже были 0, с ошибкой 0, меньше прежнего 1; "))
      << summary;
  EXPECT_TRUE(folder.Has(BackupFileName(address, "2001.01.01")));
  EXPECT_TRUE(folder.Has(BackupFileName(address, "2999.01.01")));
  EXPECT_TRUE(IsCompleteArchive(folder.Read(archive)));
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, AnOldArchiveThatCannotBeDeletedIsAWarningAndTheRunGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run keepstow-run as another user";
  const std::string second = OwnLoopbackAddress(1);
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--any-login", "--archive-size", "1M", "--listen", second + ":2082"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  // A folder shared by several users, as /tmp is: only a file's owner may delete it.
  TempFolder shared;
  ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
  const std::string sharedProgram = shared.File("keepstow-run");
  std::filesystem::copy_file(KEEPSTOW_RUN_PATH, sharedProgram);
  ASSERT_EQ(::chmod(sharedProgram.c_str(), 0755), 0);
  shared.Write("sites.ini", Record(address, "demo", "demo") + Record(second, "demo", "demo"));
  // The list with its passwords belongs to the user who runs the program.
  ASSERT_EQ(::chown(shared.File("sites.ini").c_str(), 65534, 65534), 0);
  const std::string othersOld = BackupFileName(address, "2001.01.01");
  const std::string ownOld = BackupFileName(address, "2001.01.02");
  shared.Write(othersOld, "another user's");
  shared.Write(othersOld + ".sha256", "another user's");
  shared.Write(ownOld, "the run's own");
  ASSERT_EQ(::chown(shared.File(ownOld).c_str(), 65534, 65534), 0);

  const Outcome outcome = RunIn(elsewhere, "/usr/bin/setpriv",
                                {"--reuid=65534", "--regid=65534", "--clear-groups", sharedProgram,
                                 "--folder", shared.Path(), "--quiet", "--keep", "1"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  std::string summary;
  EXPECT_EQ(WithoutTimes(LogOf(outcome.out, &summary)),
            PlainWarning(address) +
                "T:  Внимание: не удалось удалить старую резервную копию backup_" + address +
                "_2001.01.01.tar.gz: File access denied\n" + PlainWarning(second));
  EXPECT_TRUE(summary.starts_with("Итого: сохранено 2, уже были 0, с ошибкой 0; ")) << summary;
  EXPECT_EQ(shared.Read(othersOld), "another user's");
  EXPECT_TRUE(shared.Has(othersOld + ".sha256")) << "an archive that stays keeps its checksum";
  EXPECT_FALSE(shared.Has(ownOld)) << "what can go, goes";
  EXPECT_TRUE(IsCompleteArchive(shared.Read(BackupFileName(address, DateStamp(LocalToday())))));
  EXPECT_TRUE(IsCompleteArchive(shared.Read(BackupFileName(second, DateStamp(LocalToday())))))
      << "the site after it was saved too";
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, VerifyChecksEveryArchiveOfTheFolderAgainstItsSha256) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--any-login", "--archive-size", "1M"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  TempFolder data;
  data.Write("sites.ini", Record(address, "demo", "demo"));
  ASSERT_EQ(RunIn(elsewhere, program, {"--folder", data.Path()}).status, 0);
  const std::string good = ArchiveName(address);
  const std::string archive = data.Read(good);
  // Copies under other dates, each with a companion as sha256sum writes it for its name.
  const auto Copy = [&](const std::string& date, const std::string& bytes, bool companion) {
    const std::string name = BackupFileName(address, date);
    data.Write(name, bytes);
    if (companion) {
      const std::string command =
          "cd '" + data.Path() + "' && sha256sum " + name + " > " + name + ".sha256";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    return name;
  };
  std::string flipped = archive;
  flipped[flipped.size() / 2] ^= 0x20;
  const std::string flippedName = BackupFileName(address, "2001.01.02");
  const std::string cutName = Copy("2001.01.03", archive.substr(0, archive.size() - 3000), true);
  const std::string bareName = Copy("2001.01.04", archive, false);
  Copy("2001.01.02", archive, true);
  data.Write(flippedName, flipped);  // after its companion was written for the right bytes
  // Complete and sound, but not the bytes its companion was written for.
  const std::string repackedName = Copy("2001.01.05", archive, true);
  data.Write(repackedName, testing::GzipOf(testing::TarBuilder().File("a", "b").End().Bytes()));
  data.Write("notes.tar.gz", "not one of ours");

  for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, {"--jobs", "1"}}) {
    std::vector<std::string> args = {"--verify", "--folder", data.Path()};
    args.insert(args.end(), jobs.begin(), jobs.end());
    const Outcome outcome = RunIn(elsewhere, program, args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
    // In name order, whatever order the checks finish in.
    EXPECT_EQ(outcome.out,
              flippedName + ": повреждён: поток gzip испорчен\n" + cutName +
                  ": неполный: поток gzip обрывается\n" + bareName +
                  ": в порядке (файла .sha256 нет: проверена только целостность)\n" + repackedName +
                  ": изменён: SHA-256 не совпадает с файлом .sha256\n" + good +
                  ": в порядке\n"
                  "Итого: проверено 5, в порядке 2 (из них без файла .sha256 1), с ошибкой 3\n");
  }

  // Given files only, named as given; --quiet says nothing of a sound one.
  const Outcome given =
      RunIn(elsewhere, program, {"--verify", data.File(good), data.File(bareName)});
  EXPECT_EQ(given.status, 0) << given.out;
  EXPECT_TRUE(given.out.starts_with(data.File(good) + ": в порядке\n" + data.File(bareName) +
                                    ": в порядке ("))
      << given.out;
  const Outcome quiet =
      RunIn(elsewhere, program, {"--verify", "--quiet", data.File(good), data.File(cutName)});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, data.File(cutName) +
                           ": неполный: поток gzip обрывается\n"
                           "Итого: проверено 2, в порядке 1 (из них без файла .sha256 0), "
                           "с ошибкой 1\n");
  EXPECT_EQ(RunIn(elsewhere, program, {"--verify", "--quiet", data.File(good)}).out, "");
  EXPECT_TRUE(panel.Stop() == 0);
}

TEST_F(KeepstowRun, VerifyShowsNamesWithControlCharactersReplaced) {
  // Names that would retitle or clear the terminal if printed as they are.
  TempFolder data;
  const std::string name = "evil\x1b]0;owned\x07.tar.gz";
  data.Write(name, TarGzOf("site files"));
  data.Write(name + ".sha256", std::string(64, 'a') + "  other\x1b[2J\xc2\x9b.tar.gz\n");
  const Outcome outcome = RunIn(elsewhere, program, {"--verify", data.File(name)});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, data.Path() +
                             "evil?]0;owned?.tar.gz: файл .sha256 относится к другому файлу: "
                             "other?[2J?.tar.gz\n"
                             "Итого: проверено 1, в порядке 0 (из них без файла .sha256 0), "
                             "с ошибкой 1\n");
}

TEST_F(KeepstowRun, VerifyRefusesAFifoAtOnceNamingIt) {
  TempFolder data;
  const std::string fifo = data.File("backup_a.ru_2024.01.02.tar.gz");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string withFifoSha = data.File("backup_b.ru_2024.01.02.tar.gz");
  data.Write("backup_b.ru_2024.01.02.tar.gz", testing::TarGzOf("site"));
  ASSERT_EQ(::mkfifo((withFifoSha + ".sha256").c_str(), 0600), 0);
  const Outcome outcome = RunIn(elsewhere, program, {"--verify", "--quiet", fifo, withFifoSha});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, fifo + ": не обычный файл: канал (FIFO)\n" + withFifoSha +
                             ": файл .sha256 не обычный файл: канал (FIFO)\n"
                             "Итого: проверено 2, в порядке 0 (из них без файла .sha256 0), "
                             "с ошибкой 2\n");
}

// Three sites: one with no panel at all, one with a wrong password, one that works.
class KeepstowRunWithFailures : public KeepstowRun {
 protected:
  void SetUp() override {
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
    ASSERT_NE(goodPanel.Port(), 0) << goodPanel.FirstLine() << goodPanel.Log();
    folder.Write("sites.ini", Record(refused, "demo", "demo") + Record(address, "demo", "wrong") +
                                  Record(good, "demo", "demo"));
  }
  std::string refused = OwnLoopbackAddress(2);
  std::string good = OwnLoopbackAddress(1);
  DemoPanelProcess panel{KEEPSTOW_DEMO_PANEL_PATH,
                         {"--user", "demo", "--pass", "demo", "--archive-size", "1M"},
                         address + ":2082"};
  DemoPanelProcess goodPanel{KEEPSTOW_DEMO_PANEL_PATH,
                             {"--user", "demo", "--pass", "demo", "--archive-size", "1M"},
                             good + ":2082"};
  const std::string wrongPassword =
      "Сайт " + address + " прислал не архив tar.gz: проверьте логин и пароль.\n";
};

TEST_F(KeepstowRunWithFailures, KeepGoingTriesEverySite) {
  const Outcome outcome = RunIn(elsewhere, program, {"--keep-going"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with(refused + ": Socket Error # 10061")) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with(wrongPassword)) << outcome.err;
  EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(good))));
  EXPECT_FALSE(folder.Has(ArchiveName(address)));
  std::string summary;
  const std::string log = WithoutTimes(LogOf(outcome.out, &summary));
  EXPECT_NE(log.find("T:  Подключение к сайту " + good + "  (3 из 3)\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with("\nT:  Скачивание резервных копий завершено\n")) << log;
  EXPECT_TRUE(summary.starts_with("Итого: сохранено 1, уже были 0, с ошибкой 2; ")) << summary;
  EXPECT_TRUE(summary.ends_with("\n  " + refused +
                                ": Socket Error # 10061 Connection refused.\n  " + address + ": " +
                                wrongPassword))
      << summary;

  // Without it the first failure ends the run, and the summary says so.
  std::filesystem::remove(folder.File(ArchiveName(good)));
  const Outcome stopped = RunIn(elsewhere, program);
  EXPECT_EQ(stopped.status, 1);
  EXPECT_TRUE(stopped.err.starts_with(refused + ": Socket Error # 10061")) << stopped.err;
  EXPECT_EQ(stopped.err.find(address), std::string::npos) << "the next sites are not attempted";
  EXPECT_EQ(stopped.out.find(good), std::string::npos);
  LogOf(stopped.out, &summary);
  EXPECT_TRUE(summary.starts_with("Итого: сохранено 0, уже были 0, с ошибкой 1; ")) << summary;
  EXPECT_TRUE(summary.ends_with("\n  " + refused +
                                ": Socket Error # 10061 Connection refused.\n"
                                "  Не начаты из-за остановки после ошибки: 2\n"))
      << summary;
}

TEST_F(KeepstowRunWithFailures, QuietSaysOnlyWhatWentWrong) {
  const Outcome failed = RunIn(elsewhere, program, {"--quiet", "--keep-going"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.err.ends_with(wrongPassword)) << failed.err;
  // Only the warnings of the sites that answered (their passwords went unencrypted), then the
  // summary.
  EXPECT_TRUE(WithoutTimes(failed.out)
                  .starts_with(PlainWarning(address) + PlainWarning(good) +
                               "Итого: сохранено 1, уже были 0, с ошибкой 2; "))
      << "only the summary: " << failed.out;
  EXPECT_TRUE(failed.out.ends_with(" с\n  " + refused +
                                   ": Socket Error # 10061 Connection refused.\n  " + address +
                                   ": " + wrongPassword))
      << "with the sites that failed: " << failed.out;

  // Only the good site left, written as http://, which accepts plain HTTP: nothing to say.
  folder.Write("sites.ini", Record("http://" + good, "demo", "demo"));
  std::filesystem::remove(folder.File(ArchiveName(good)));
  const Outcome fine = RunIn(elsewhere, program, {"--quiet"});
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(fine.out, "");
  EXPECT_EQ(fine.err, "");
  EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(good))));
}

TEST_F(KeepstowRunWithFailures, KeepDeletesOnlyTheSavedSitesOlderArchives) {
  const auto Dated = [](const std::string& site, const std::string& date) {
    return BackupFileName(site, date);
  };
  for (const std::string& site : {good, refused}) {
    for (const std::string date : {"2001.01.01", "2001.01.02", "2001.01.03"}) {
      folder.Write(Dated(site, date), "old");
    }
    folder.Write(Dated(site, "2001.01.01") + ".sha256", "sum");
  }
  // Files that only look like a site's archives, and a user's own file.
  const std::vector<std::string> unrelated = {
      "notes.txt",
      Dated(good, "2001.01.01") + ".bak",
      "backup_" + good + "_latest.tar.gz",
      "backup_" + good + "_2001.1.01.tar.gz",
      "backup_x" + good + "_2001.01.01.tar.gz",
      "backup_" + good + "_2001.01.01_2001.01.01.tar.gz",
  };
  for (const std::string& name : unrelated) folder.Write(name, "mine");

  const Outcome outcome = RunIn(elsewhere, program, {"--keep-going", "--keep", "2"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(folder.Has(ArchiveName(good)));
  EXPECT_TRUE(folder.Has(Dated(good, "2001.01.03")));
  for (const std::string gone : {"2001.01.01", "2001.01.02"}) {
    EXPECT_FALSE(folder.Has(Dated(good, gone))) << gone;
  }
  EXPECT_FALSE(folder.Has(Dated(good, "2001.01.01") + ".sha256")) << "the companion goes along";
  for (const std::string kept : {"2001.01.01", "2001.01.02", "2001.01.03"}) {
    EXPECT_TRUE(folder.Has(Dated(refused, kept))) << "a failed site keeps all it had";
  }
  EXPECT_TRUE(folder.Has(Dated(refused, "2001.01.01") + ".sha256"));
  for (const std::string& name : unrelated) EXPECT_EQ(folder.Read(name), "mine") << name;

  const std::string log = WithoutTimes(LogOf(outcome.out));
  EXPECT_NE(log.find("T:  Резервная копия сохранена\n"
                     "T:  Удалена старая резервная копия backup_" +
                     good +
                     "_2001.01.01.tar.gz\n"
                     "T:  Удалена старая резервная копия backup_" +
                     good + "_2001.01.02.tar.gz\n"),
            std::string::npos)
      << log;
}

// Several sites at once: a slow panel that packs for a while, a fast one on three addresses
// (one of them given a wrong password), and a site saved already.
class KeepstowRunAtOnce : public KeepstowRun {
 protected:
  void SetUp() override {
    ASSERT_NE(slowPanel.Port(), 0) << slowPanel.FirstLine() << slowPanel.Log();
    ASSERT_NE(fastPanel.Port(), 0) << fastPanel.FirstLine() << fastPanel.Log();
  }
  // The site's log block: its lines, without times, from the blank line before it to the next.
  static std::string BlockOf(const std::string& log, const std::string& site) {
    const std::size_t at = log.find("\n\nT:  Подключение к сайту " + site + "  (");
    if (at == std::string::npos) return {};
    return log.substr(at + 2, log.find("\n\n", at + 2) - at - 1);
  }
  static std::string SavedBlock(const std::string& site, int n, int N) {
    return "T:  Подключение к сайту " + site + "  (" + std::to_string(n) + " из " +
           std::to_string(N) + ")\n" + PlainWarning(site) +
           "T:  Подключено\nT:  Резервная копия получена\nT:  Резервная копия сохранена\n";
  }

  std::string slow = OwnLoopbackAddress(3);
  std::string fast[3] = {OwnLoopbackAddress(4), OwnLoopbackAddress(5), OwnLoopbackAddress(6)};
  std::string saved = OwnLoopbackAddress(7);
  DemoPanelProcess slowPanel{KEEPSTOW_DEMO_PANEL_PATH,
                             {"--user", "demo", "--pass", "demo", "--archive-size", "2M", "--rate",
                              "2M", "--first-byte-delay", "1.5"},
                             slow + ":2082"};
  DemoPanelProcess fastPanel{KEEPSTOW_DEMO_PANEL_PATH,
                             {"--user", "demo", "--pass", "demo", "--archive-size", "1M",
                              "--listen", fast[1] + ":2082", "--listen", fast[2] + ":2082"},
                             fast[0] + ":2082"};
};

TEST_F(KeepstowRunAtOnce, EachSiteLogsOneBlockAsItFinishes) {
  folder.Write("sites.ini", Record(slow, "demo", "demo") + Record(fast[0], "demo", "demo") +
                                Record(fast[1], "demo", "wrong") + Record(fast[2], "demo", "demo") +
                                Record(saved, "demo", "demo"));
  folder.WriteArchive(ArchiveName(saved), "saved earlier");

  const Outcome outcome = RunIn(elsewhere, program, {"--jobs", "4", "--keep-going"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "Сайт " + fast[1] + " прислал не архив tar.gz: проверьте логин и пароль.\n");
  for (const std::string& site : {slow, fast[0], fast[2]}) {
    EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(site)))) << site;
  }
  EXPECT_FALSE(folder.Has(ArchiveName(fast[1])));
  EXPECT_EQ(folder.Read(ArchiveName(saved)), "saved earlier");
  EXPECT_TRUE(PartFiles(folder).empty());

  std::string summary;
  const std::string log = WithoutTimes(LogOf(outcome.out, &summary));
  EXPECT_TRUE(log.starts_with("T:  Скачивание резервных копий начато\n\n")) << log;
  EXPECT_TRUE(log.ends_with("\n\nT:  Скачивание резервных копий завершено\n")) << log;
  // Whole blocks, each with its place in the list, whatever the order they came in.
  EXPECT_EQ(BlockOf(log, fast[0]), SavedBlock(fast[0], 2, 5)) << log;
  EXPECT_EQ(BlockOf(log, fast[1]), "T:  Подключение к сайту " + fast[1] + "  (3 из 5)\n" +
                                       PlainWarning(fast[1]) + "T:  Подключено\n")
      << log;
  EXPECT_EQ(BlockOf(log, fast[2]), SavedBlock(fast[2], 4, 5)) << log;
  EXPECT_NE(log.find("\n\nT:  Уже есть резервная копия сайта " + saved + "  (5 из 5)\n\n"),
            std::string::npos)
      << log;
  // The slow site, first in the list, ends last.
  EXPECT_TRUE(log.ends_with("\n\n" + SavedBlock(slow, 1, 5) +
                            "\nT:  Скачивание резервных копий завершено\n"))
      << log;
  EXPECT_TRUE(summary.starts_with("Итого: сохранено 3, уже были 1, с ошибкой 1; ")) << summary;
}

TEST_F(KeepstowRunAtOnce, AFailureStartsNoFurtherSiteButLetsTheOthersFinish) {
  const std::string refused = OwnLoopbackAddress(2);
  folder.Write("sites.ini", Record(slow, "demo", "demo") + Record(refused, "demo", "demo") +
                                Record(fast[0], "demo", "demo") + Record(fast[2], "demo", "demo"));

  const Outcome outcome = RunIn(elsewhere, program, {"--jobs", "2"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with(refused + ": Socket Error # 10061")) << outcome.err;
  EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(slow)))) << "the site under way is kept";
  for (const std::string& site : {fast[0], fast[2]}) {
    EXPECT_FALSE(folder.Has(ArchiveName(site))) << site;
    EXPECT_EQ(outcome.out.find(site), std::string::npos) << site;
  }
  std::string summary;
  const std::string log = WithoutTimes(LogOf(outcome.out, &summary));
  EXPECT_TRUE(log.ends_with("\n\n" + SavedBlock(slow, 1, 4))) << log;
  EXPECT_EQ(log.find("завершено"), std::string::npos) << log;
  EXPECT_TRUE(summary.starts_with("Итого: сохранено 1, уже были 0, с ошибкой 1; ")) << summary;
}

// A busy panel's site is saved on its second try, after its Retry-After rather than the
// minute of the default delay; the log and the summary say so.
TEST_F(KeepstowRun, ABusyPanelIsTriedAgainAndTheSiteSaved) {
  DemoPanelProcess panel(
      KEEPSTOW_DEMO_PANEL_PATH,
      {"--any-login", "--archive-size", "64K", "--busy-first", "1", "--retry-after", "1"},
      address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", Record(address, "demo", "demo"));

  const Outcome run = RunIn(elsewhere, program, {"--retries", "2"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string summary;
  const std::string log = WithoutTimes(LogOf(run.out, &summary));
  EXPECT_NE(log.find("T:  Повтор 1 из 2 через 1 с: HTTP/1.1 503 Service Unavailable\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(summary.starts_with("Итого: сохранено 1, уже были 0, с ошибкой 0, повторов 1; "))
      << summary;
  EXPECT_TRUE(IsCompleteArchive(folder.Read(ArchiveName(address))));
  EXPECT_TRUE(panel.Stop() == 0);
}

}  // namespace
}  // namespace keepstow
