/*
 * Runs whole backups in a temporary folder against a scripted peer and checks the tally, the log,
 * the requests sent and the files left. A case writes sites.ini, queues the peer's replies in the
 * order the run will need them, calls Run and looks at the results. The replies go out in that
 * order whatever host was asked, so the queue also fixes which site is fetched when. The folder,
 * the peer and the store live through a whole test, while the log and the noted failures start
 * empty with each Run. Log lines and messages are Windows-1251, archive names are UTF-8.
 */
#include "run/run_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/win1251.h"
#include "folder/archive_file.h"
#include "folder/archive_names.h"
#include "folder/folder_lock.h"
#include "history/history_reader.h"
#include "run/history_recorder.h"
#include "run/run_events_fan_out.h"
#include "run/run_log.h"
#include "support/failure_of.h"
#include "support/gzip_bytes.h"
#include "support/memory_password_store.h"
#include "support/panel_replies.h"
#include "support/scripted_peer.h"
#include "support/site_list_lines.h"
#include "support/tar_bytes.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "support/unprivileged.h"

namespace keepstow {
namespace {

using namespace std::chrono;
using testing::Exchange;
using testing::GzipOf;
using testing::OkReply;
using testing::ScriptedPeer;
using testing::SiteLine;
using testing::TarGzOf;
using testing::TempFolder;

// Must agree with the day the fixture's plan.today returns, since the expected archive names are
// built from it.
const std::string kDate = "2026.12.16";
const std::string kTime = "12:00:00";

// The literals here are UTF-8 while the log, the messages and the site list are Windows-1251, so
// expected Russian text goes through this.
std::string U(const char* utf8) {
  return Win1251FromUtf8(utf8).Bytes();
}

// Keeps the exception besides its text, so a test can rethrow it and check its type.
struct SiteFailure {
  std::string URL;
  std::string message;
  std::exception_ptr error;
};

// The log as the window writes it, failures included, and each failure as the run told it.
class RecordingLog : public RunLog {
 public:
  RecordingLog(Sink sink, std::function<Win1251Text()> timeText)
      : RunLog(std::move(sink), std::move(timeText), Options{.failureLines = true}) {}

  void SiteFailed(const RunSite& site, const std::string& message,
                  const std::exception_ptr& failure) override {
    // Noted and logged before the throw below, so a test can still see a failure that the run
    // could not report.
    failures.push_back({site.site.record.address.Bytes(), message, failure});
    RunLog::SiteFailed(site, message, failure);
    if (failuresUnheard) throw std::runtime_error("standard error is closed");
  }

  std::vector<SiteFailure> failures;
  bool failuresUnheard = false;  // as a console whose error output has gone
};

// Puts the fixture's fixed time in front, as in "12:00:00:  Подключено"; of no use to a test that
// sets a clock of its own.
std::string Logged(const char* utf8) {
  return kTime + U(utf8);
}

// n is the site's place in the list, counting skipped sites too: with the second of three skipped,
// the third still shows "(3 из 3)".
std::string Position(int n, int N) {
  return "  (" + std::to_string(n) + U(" из ") + std::to_string(N) + ")";
}

std::string Connecting(const std::string& url, int n, int N) {
  return Logged(":  Подключение к сайту ") + url + Position(n, N);
}

std::string Skipping(const std::string& url, int n, int N) {
  return Logged(":  Уже есть резервная копия сайта ") + url + Position(n, N);
}

// The message is joined on as it stands, so the caller passes it already in Windows-1251.
std::string FailedLine(const std::string& url, const std::string& message) {
  return Logged(":  Ошибка: сайт ") + url + ": " + message;
}

const std::string kStart = Logged(":  Скачивание резервных копий начато");
const std::string kEnd = Logged(":  Скачивание резервных копий завершено");
const std::string kConnected = Logged(":  Подключено");
const std::string kReceived = Logged(":  Резервная копия получена");
const std::string kSaved = Logged(":  Резервная копия сохранена");

// The peers here speak plain HTTP: each bare host's TLS try finds no TLS port.
std::string PlainWarning(const std::string& site, std::string address = {}) {
  if (address.empty()) address = site;
  return Logged(":  Внимание: сайт ") + site +
         U(" не ответил по HTTPS, пароль передан без шифрования. Чтобы разрешить это и не видеть "
           "предупреждения, запишите адрес сайта как http://") +
         address;
}

// One run at a time over the scripted peer, as the window runs it (one job, stop at the first
// failure).
class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    plan.folder = folder.Path();
    plan.today = [] { return year_month_day{year(2026), month(12), day(16)}; };
  }

  // A login answered with a session cookie, then the archive that carries it.
  void ServeSite(const std::string& archive) {
    // Two replies for one site: the login's comes first because the run asks for it first.
    peer.Respond(testing::SignedInReply());
    peer.Respond(OkReply(archive));
  }

  RunTally Run() {
    // Only the last run's lines and failures are kept, but the peer's requests pile up over the
    // runs of one test, so a test with several runs compares counts or expects none at all.
    log.clear();
    events.failures.clear();
    // The time limit is copied here, so a test has to change timeLimit before it calls Run.
    const SessionFactory sessions = [settings =
                                         SessionSettings{peer.Port(), timeLimit}](std::stop_token) {
      return std::make_unique<ControlPanelSession>(settings);
    };
    return RunBackups(plan, sessions, store, events);
  }

  // The message of the run's only failed site, or what the run failed with itself.
  std::string FailureOfRun() {
    // A failed site does not make Run throw; only a failure of the run itself does. FailureOf
    // gives "no failure" when nothing was thrown, and then the site's message is taken.
    const std::string raised = testing::FailureOf([&] { Run(); });
    if (raised != "no failure") return raised;
    if (events.failures.size() != 1) {
      // Fits no expected message, so a run with no failed site, or with several, shows up in the
      // comparison.
      return std::to_string(events.failures.size()) + " sites failed";
    }
    return events.failures.front().message;
  }

  // Uses the name without a login, so it finds nothing for a site that shares its address with
  // another account.
  std::string Archive(const std::string& url) const {
    return folder.Read(BackupFileName(url, kDate));
  }

  std::vector<std::string> LeftoverPartFiles() const {
    std::vector<std::string> parts;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      // The extension is what follows the last dot, so tagged names such as
      // backup_a_2026.12.16.tar.gz.4711.0123abcd.part are found too.
      if (entry.path().extension() == ".part") parts.push_back(entry.path().filename());
    }
    return parts;
  }

  bool Logs(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  TempFolder folder;
  ScriptedPeer peer;
  testing::MemoryPasswordStore store;
  RunPlan plan;
  milliseconds timeLimit = seconds(20);
  std::function<std::string()> clock = [] { return kTime; };
  std::vector<std::string> log;
  std::function<void(const std::string& line)> onLine;  // sees each line as it is logged
  // Declared after log, onLine and clock, which its two functions reach through this: they are
  // built before it and destroyed after it. The clock is looked up at each line, so a test may
  // replace it at any time before Run.
  RecordingLog events{[this](const std::string& line) {
                        log.push_back(line);
                        if (onLine) onLine(line);
                      },
                      [this] { return Win1251Text::FromListBytes(clock()); }};
};

TEST_F(RunTest, ThreeSitesOneSavedEarlier) {
  folder.Write("sites.ini", SiteLine("127.0.0.1", "admin", "") + SiteLine("saved.example") +
                                SiteLine("localhost", "root", "pw"));
  // WriteArchive also puts the .sha256 beside the archive; a file written with plain Write has
  // nothing to vouch for it and would not count as today's copy.
  folder.WriteArchive(BackupFileName("saved.example", kDate), "saved");
  // The column in the list is empty for this site. Cyrillic letters and an ampersand show the
  // encoding: a bare & would end the password and begin another parameter.
  store.entries[{"127.0.0.1", "admin"}] = U("пароль&x");
  const std::string first = TarGzOf("first site"), third = TarGzOf("third site");
  ServeSite(first);
  ServeSite(third);

  const RunTally tally = Run();
  // An empty line comes before each site, skipped ones included, and before the closing line.
  EXPECT_EQ(log, (std::vector<std::string>{kStart, "", Connecting("127.0.0.1", 1, 3),
                                           PlainWarning("127.0.0.1"), kConnected, kReceived, kSaved,
                                           "", Skipping("saved.example", 2, 3), "",
                                           Connecting("localhost", 3, 3), PlainWarning("localhost"),
                                           kConnected, kReceived, kSaved, "", kEnd}));
  EXPECT_EQ(ProgressTitle(1, 3, "BASE"), "1" + U(" из ") + "3 - BASE");
  EXPECT_EQ(tally.Listed, 3);
  EXPECT_EQ(tally.Saved, 2);
  EXPECT_EQ(tally.AlreadySaved, 1);
  EXPECT_TRUE(tally.Completed());

  EXPECT_EQ(Archive("127.0.0.1"), first);
  EXPECT_EQ(Archive("localhost"), third);
  EXPECT_TRUE(LeftoverPartFiles().empty());

  const std::vector<std::string> requests = peer.RequestBytes();
  // Two requests for each of the two sites fetched and none for the skipped one; the failed TLS
  // tries do not count as requests.
  ASSERT_EQ(requests.size(), 4u);
  // The stored password goes out encoded, in UTF-8 as a browser sends it.
  EXPECT_NE(requests[0].find(
                "GET /login/?user=admin&pass=%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C%26x HTTP/1.1"),
            std::string::npos);
  EXPECT_NE(requests[1].find("GET /getbackup/backup.tar.gz HTTP/1.1"), std::string::npos);
  EXPECT_NE(requests[1].find("Cookie: sid=42\r\n"), std::string::npos);
  EXPECT_NE(requests[2].find("GET /login/?user=root&pass=pw HTTP/1.1"), std::string::npos)
      << "the password column is used as it stands";
}

TEST_F(RunTest, NoSiteListDoesNothingVisible) {
  // Without a sites.ini the run does not even count as started, and neither the opening nor the
  // closing line is logged.
  EXPECT_FALSE(Run().Started);
  EXPECT_TRUE(log.empty());
}

TEST_F(RunTest, EverySiteSavedOrNoneListedSendsNothing) {
  // An empty list is not the same as none: this run starts, logs its two lines and completes.
  folder.Write("sites.ini", "");
  EXPECT_TRUE(Run().Completed());
  EXPECT_EQ(log, (std::vector<std::string>{kStart, "", kEnd}));

  folder.Write("sites.ini", SiteLine("a.example") + SiteLine("b.example"));
  folder.WriteArchive(BackupFileName("a.example", kDate), "saved");
  folder.WriteArchive(BackupFileName("b.example", kDate), "saved");
  EXPECT_EQ(Run().AlreadySaved, 2);
  EXPECT_EQ(log, (std::vector<std::string>{kStart, "", Skipping("a.example", 1, 2), "",
                                           Skipping("b.example", 2, 2), "", kEnd}));
  // Covers both runs above, since the peer's requests are never cleared.
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(RunTest, FileOrderAndAccountsOfOneAddress) {
  // Taken in file order; two accounts on one address are two sites, each archive named with
  // its login.
  folder.Write("sites.ini", SiteLine("zeta.example") + SiteLine("127.0.0.1", "first") +
                                SiteLine("127.0.0.1", "second") + SiteLine("alpha.example"));
  folder.WriteArchive(BackupFileName("zeta.example", kDate), "x");
  folder.WriteArchive(BackupFileName("127.0.0.1", kDate, "second"), "x");
  folder.WriteArchive(BackupFileName("alpha.example", kDate), "x");
  ServeSite(TarGzOf("one"));

  Run();
  std::vector<std::string> timed;
  // Drops the separating empty lines, so that the comparison is about the order of the sites
  // alone.
  std::copy_if(log.begin(), log.end(), std::back_inserter(timed),
               [](const std::string& line) { return !line.empty(); });
  EXPECT_EQ(timed,
            (std::vector<std::string>{
                kStart, Skipping("zeta.example", 1, 4), Connecting("127.0.0.1 (first)", 2, 4),
                PlainWarning("127.0.0.1 (first)", "127.0.0.1"), kConnected, kReceived, kSaved,
                Skipping("127.0.0.1 (second)", 3, 4), Skipping("alpha.example", 4, 4), kEnd}));
  EXPECT_EQ(peer.Requests().size(), 2u);
  EXPECT_NE(peer.RequestBytes()[0].find("user=first&"), std::string::npos);
  EXPECT_EQ(folder.Read(BackupFileName("127.0.0.1", kDate, "first")), TarGzOf("one"));
  // That is the name the site would have if it stood alone; with two accounts on the address it
  // must not appear.
  EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
}

TEST_F(RunTest, EachSiteStartsOnAFreshSessionWithoutTheCookiesOfTheOneBefore) {
  // Two accounts on one panel: the second login is refused (no cookie), so its archive request
  // must go out bare and on a connection of its own, never with the first account's session.
  folder.Write("sites.ini",
               SiteLine("127.0.0.1", "alice", "right") + SiteLine("127.0.0.1", "bob", "wrong"));
  ServeSite(TarGzOf("alice"));
  peer.Respond(OkReply("<html>login</html>"));
  peer.Respond(OkReply(TarGzOf("bob")));
  Run();
  const std::vector<testing::ReceivedRequest> requests = peer.Requests();
  // Requests 0 and 1 are alice's login and archive, 2 and 3 are bob's.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[1].bytes.find("Cookie: sid=42"), std::string::npos);
  EXPECT_EQ(requests[3].bytes.find("Cookie:"), std::string::npos) << requests[3].bytes;
  EXPECT_NE(requests[2].connection, requests[1].connection);
}

TEST_F(RunTest, TheListIsCheckedForTwiceWrittenSitesBeforeAnythingIsFetched) {
  const struct {
    std::string list;
    std::string message;
  } cases[] = {
      {SiteLine("a.example", "u") + SiteLine("127.0.0.1", "u") +
           SiteLine("https://127.0.0.1:2083", "u"),
       U("Сайт https://127.0.0.1:2083 с логином u записан дважды: в строках 2 и 3 файла "
         "sites.ini")},
      // The login 8082 on a shared address against the port 8082 of a site alone.
      {SiteLine("x.example", "u") + SiteLine("x.example", "8082") +
           SiteLine("https://x.example:8082", "v"),
       U("У сайтов в строках 2 и 3 файла sites.ini было бы одно имя архива: "
         "backup_x.example_8082_2026.12.16.tar.gz")},
  };
  for (const auto& c : cases) {
    folder.Write("sites.ini", c.list);
    EXPECT_EQ(testing::FailureOf([&] { Run(); }), c.message);
    EXPECT_TRUE(peer.Requests().empty());
    // The list is checked after the opening line is logged but before any site's turn, so neither
    // a site's line nor the closing one follows.
    EXPECT_EQ(log, std::vector<std::string>{kStart}) << "no site started";
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("backup_")) << entry.path();
    }
  }
}

TEST_F(RunTest, ASiteWithoutAPasswordFailsBeforeAnyConnection) {
  folder.Write("sites.ini", SiteLine("127.0.0.1", "admin", ""));
  const std::string none = U("Для сайта 127.0.0.1 с логином admin не сохранён пароль");
  EXPECT_EQ(FailureOfRun(), none);
  // The site's turn begins with its empty line, but no connecting line comes: the password is
  // looked for first.
  EXPECT_EQ(log, (std::vector<std::string>{kStart, "", FailedLine("127.0.0.1", none)}));
  // A store that refuses is another matter than one without the entry: its own words become the
  // site's failure, unchanged.
  store.refuse = true;
  store.refusal = U("Хранилище паролей заблокировано: unlock it");
  EXPECT_EQ(FailureOfRun(), store.refusal);
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(RunTest, AFailureNobodyCanBeToldOfEndsTheRunEvenWhenItKeepsGoing) {
  folder.Write("sites.ini", SiteLine("127.0.0.1", "admin", "") + SiteLine("localhost"));
  // Going on past failures would take the run to localhost; the exception thrown from SiteFailed
  // has to halt it all the same, with that site never started.
  plan.keepGoing = true;
  events.failuresUnheard = true;
  const RunTally tally = Run();
  EXPECT_EQ(tally.Failed, 1);
  EXPECT_TRUE(tally.Halted);
  EXPECT_EQ(tally.NeverStarted, 1);
  EXPECT_TRUE(peer.Requests().empty()) << "going on would go unseen";
}

TEST_F(RunTest, TheDateIsTakenOnceForTheWholeRun) {
  folder.Write("sites.ini", SiteLine("127.0.0.1") + SiteLine("localhost"));
  int calls = 0;
  plan.today = [&] {
    // A second reading would give the 17th, and an archive named for that day would fail the
    // checks below.
    return ++calls == 1 ? year_month_day{year(2026), month(12), day(16)}
                        : year_month_day{year(2026), month(12), day(17)};
  };
  int clockReads = 0;
  // Each reading gives another number, which makes the readings countable.
  clock = [&] { return std::to_string(++clockReads); };
  ServeSite(TarGzOf("a"));
  ServeSite(TarGzOf("b"));
  Run();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(folder.Has(BackupFileName("127.0.0.1", kDate)));
  EXPECT_TRUE(folder.Has(BackupFileName("localhost", kDate)));
  // Two of them the warnings that each site's password went unencrypted.
  EXPECT_EQ(clockReads, 12) << "every log line reads the clock anew";
}

TEST_F(RunTest, AnHttpsSiteIsSavedUnderItsHostAndLoggedAsWritten) {
  const testing::TestAuthority authority;
  const testing::TrustedAuthority trusted(authority);
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  const std::string site = "https://127.0.0.1:" + std::to_string(tls.Port());
  folder.Write("sites.ini", SiteLine("https://saved.example") + SiteLine(site));
  folder.WriteArchive(BackupFileName("saved.example", kDate), "saved");
  const std::string archive = TarGzOf("over tls");
  tls.Respond(OkReply("<html>welcome</html>"));
  tls.Respond(OkReply(archive));

  Run();
  EXPECT_TRUE(Logs(Skipping("https://saved.example", 1, 2)));
  EXPECT_TRUE(Logs(Connecting(site, 2, 2)));
  EXPECT_EQ(folder.Read("backup_127.0.0.1_" + std::to_string(tls.Port()) + "_" + kDate + ".tar.gz"),
            archive);
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(RunTest, WorksInAFolderNamedInAnyLanguageAndNamesArchivesReadably) {
  // Windows-1251 can spell the first name but not the second, so a folder path that went through
  // that encoding would fail for the second.
  for (const char* name : {"Бэкапы", "café 备份"}) {
    SCOPED_TRACE(name);
    const std::string sub = std::string(name) + "/";
    ::mkdir(folder.File(name).c_str(), 0700);
    plan.folder = folder.File(sub);
    folder.Write(sub + "sites.ini", SiteLine(U("сайт.рф")) + SiteLine("127.0.0.1"));
    // The list holds this address in Windows-1251 and the file name spells it in UTF-8; the site
    // is skipped only if the run converts between them.
    folder.WriteArchive(sub + "backup_сайт.рф_" + kDate + ".tar.gz", "saved earlier");
    ServeSite(TarGzOf("archive"));
    Run();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[2], Skipping(U("сайт.рф"), 1, 2));
    EXPECT_EQ(log[4], Connecting("127.0.0.1", 2, 2));
    EXPECT_EQ(folder.Read(sub + BackupFileName("127.0.0.1", kDate)), TarGzOf("archive"));
  }
}

TEST_F(RunTest, AnAddressWithAControlCharacterIsNeverSavedAndNamesItsLine) {
  const std::string cut = "backup_a";  // what a NUL used to leave of the name
  const std::string message =
      U("Адрес сайта в строке 2 файла sites.ini содержит управляющие символы");
  // The length 6 is needed because a plain literal would end at the NUL. The last string is
  // written in two pieces because the b after \x1F would be read as one more hex digit.
  for (const std::string& url : {std::string("a\0b.ru", 6), std::string("a\tb.ru"),
                                 std::string("a\x1F"
                                             "b.ru")}) {
    SCOPED_TRACE(::testing::PrintToString(url));
    folder.Write("sites.ini",
                 SiteLine("saved.example") + SiteLine(url) + SiteLine("never.example"));
    folder.WriteArchive(BackupFileName("saved.example", kDate), "saved");
    // If the name were passed on as a C string, it would end at the NUL, this file would be found
    // and the site would pass for saved.
    folder.Write(cut, "saved");
    const RunTally tally = Run();
    ASSERT_EQ(events.failures.size(), 1u) << "taken as saved";
    EXPECT_EQ(events.failures[0].URL, url);
    // Rethrown for the sake of its type: the fault is told as one of the site, not as an error of
    // the file system.
    EXPECT_THROW(std::rethrow_exception(events.failures[0].error), SiteError);
    EXPECT_EQ(log, (std::vector<std::string>{kStart, "", Skipping("saved.example", 1, 3), "",
                                             FailedLine(url, message)}))
        << "nothing is logged for it but its empty line and its failure";
    EXPECT_EQ(tally.NeverStarted, 1) << "the run stops at the failure";
    EXPECT_TRUE(tally.Halted);
    EXPECT_TRUE(peer.Requests().empty());
  }
}

TEST_F(RunTest, AWriteThatFailsIsAFileErrorNamingItsFileAndLeavesNoArchive) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  // Noise hardly compresses, so the archive stays near 1 MiB, far over the limit of 64 KiB set
  // below.
  ServeSite(TarGzOf(testing::NoiseBytes(1 << 20, 7)));
  // In a child whose files may not grow past 64 KiB, as on a full disk; it reports what the
  // run told of the failed site.
  const std::string seen = testing::ErrorWithFileSizeLimit(64 << 10, [&] {
    Run();
    if (events.failures.size() != 1) throw std::runtime_error("no single failure");
    const SiteFailure& failure = events.failures.front();
    try {
      std::rethrow_exception(failure.error);
    } catch (const FileError& e) {
      // Only an error's text comes back from the child, whose own events never reach this process,
      // so the address, the path and the message are packed into one string with bars between.
      throw std::runtime_error(failure.URL + "|" + e.Path() + "|" + e.what());
    }
  });
  const std::string archive = folder.File(BackupFileName("127.0.0.1", kDate));
  EXPECT_EQ(seen.substr(0, seen.find('|')), "127.0.0.1");
  // Only the beginning is compared: the file being written is the part file, whose name is the
  // archive's with an ending of its own.
  EXPECT_EQ(seen.substr(seen.find('|') + 1, archive.size()), archive) << "the part file: " << seen;
  EXPECT_TRUE(seen.ends_with(std::string("|") + FileError::FromErrno(EFBIG, folder.Path()).what()))
      << seen;
  EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
  EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate) + ".sha256"));
  EXPECT_TRUE(LeftoverPartFiles().empty());
}

TEST_F(RunTest, FailureOnTheSecondOfThreeStopsTheRunAndLeavesNothingOpen) {
  folder.Write("sites.ini",
               SiteLine("127.0.0.1") + SiteLine("localhost") + SiteLine("third.example"));
  ServeSite(TarGzOf("first"));
  peer.Respond(OkReply("<html>welcome</html>"));
  peer.Respond("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  // Counted after the peer is set up and before the run, so that a difference at the end is a file
  // or socket the run left open.
  const int filesBefore = testing::OpenFileCount();
  const RunTally tally = Run();
  ASSERT_GE(log.size(), 3u);
  // Only the last three lines are compared; that the run adds none after the failure, not even the
  // closing line, is part of the check.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{PlainWarning("localhost"), kConnected,
                                      FailedLine("localhost", "HTTP/1.1 404 Not Found")}));
  EXPECT_EQ(tally.Saved, 1);
  EXPECT_EQ(tally.Failed, 1);
  EXPECT_EQ(tally.NeverStarted, 1);
  EXPECT_TRUE(tally.Halted);
  // Login and archive for each of the first two sites; the 404 answered the fourth request.
  EXPECT_EQ(peer.Requests().size(), 4u) << "the third site is not attempted";
  EXPECT_FALSE(folder.Has(BackupFileName("localhost", kDate)));
  EXPECT_TRUE(LeftoverPartFiles().empty());
  EXPECT_EQ(testing::OpenFileCount(), filesBefore) << "sites.ini and the archive are closed";
}

TEST_F(RunTest, NoFalseBackups) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  // The cases below damage this stream at fixed places. Without its last 10 bytes it lacks the
  // 8-byte gzip trailer and the end of the compressed data. With bytes 40 to 43 replaced it keeps
  // its length, so Content-Length still agrees and only unpacking can show the damage.
  const std::string archive = TarGzOf(std::string(100000, 'x') + "tail");
  const std::string notArchive =
      U("Сайт 127.0.0.1 прислал не архив tar.gz: проверьте логин и пароль");
  const std::string broken = U("Архив сайта 127.0.0.1 получен не полностью или повреждён");
  // A body that is no gzip at all is put down to a wrong login or password. One that starts as
  // gzip but does not unpack to a complete tar is called incomplete or damaged, even when the gzip
  // stream itself is whole.
  const struct {
    const char* what;
    std::vector<std::string> backupResponses;  // the last one closes the connection
    std::string message;
  } cases[] = {
      {"the login page after a redirection",
       {"HTTP/1.1 302 Found\r\nLocation: /login/\r\nContent-Length: 0\r\n\r\n",
        OkReply("<html><form>Login</form></html>")},
       notArchive},
      {"an empty body", {"HTTP/1.1 204 No Content\r\n\r\n"}, notArchive},
      {"a gzip stream cut short, closed by the peer",
       {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + archive.substr(0, archive.size() - 10)},
       broken},
      {"a damaged gzip stream",
       {OkReply(archive.substr(0, 40) + "XXXX" + archive.substr(44))},
       broken},
      {"a whole gzip stream that holds no tar", {OkReply(GzipOf(std::string(76, 'x')))}, broken},
      {"a whole gzip stream around a tar cut short",
       {OkReply(GzipOf(testing::TarBuilder().File("site/a", std::string(5000, 'a')).Bytes()))},
       broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.Respond(OkReply("<html>welcome</html>"));
    // Queues all replies but the last. Writing i + 1 < size instead of i < size - 1 keeps the
    // unsigned count from wrapping round if the list were empty.
    for (std::size_t i = 0; i + 1 < c.backupResponses.size(); ++i)
      peer.Respond(c.backupResponses[i]);
    // Closing is what ends a body sent without a Content-Length, as in the case of the stream cut
    // short.
    peer.Expect(Exchange().Send(c.backupResponses.back()).Close());
    EXPECT_EQ(FailureOfRun(), c.message);
    EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
    EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate) + ".sha256"));
    EXPECT_TRUE(LeftoverPartFiles().empty());
  }
}

// However the transfer is cut, the message says after the connection's own words that the
// archive arrived incomplete and nothing was kept.
TEST_F(RunTest, ATransferCutShortSaysSoAndLeavesNoArchive) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  const std::string archive = TarGzOf(testing::NoiseBytes(50000, 7));
  // The head announces the whole size and 1000 bytes follow, so the client knows that more is due
  // however the connection ends.
  const std::string begun = testing::ReplyHead(archive.size()) + archive.substr(0, 1000);
  // Begins with a space because it is joined to the connection's own message.
  const std::string cut = U(" Архив сайта 127.0.0.1 получен не полностью, ничего не сохранено");
  const struct {
    const char* what;
    Exchange exchange;
    std::string failure;
  } cases[] = {
      {"the panel stalls", Exchange().Send(begun).Stall(),
       "Socket Error # 10060\r\nConnection timed out." + cut},
      {"the panel closes", Exchange().Send(begun).Close(), "Connection Closed Gracefully." + cut},
      {"the panel resets", Exchange().Send(begun).Reset(),
       "Socket Error # 10054\r\nConnection reset by peer." + cut},
      {"nothing of the body came", Exchange().Send(testing::ReplyHead(archive.size())).Close(),
       "Connection Closed Gracefully." + cut},
  };
  // Only the stalled case waits this long; with the fixture's 20 seconds it would hold the test
  // up.
  timeLimit = milliseconds(300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.Respond(OkReply("<html>welcome</html>"));
    peer.Expect(c.exchange);
    EXPECT_EQ(FailureOfRun(), c.failure);
    EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
    EXPECT_TRUE(LeftoverPartFiles().empty());
  }
}

TEST_F(RunTest, AnAddressThatIsNoAddressFailsBeforeAnyConnection) {
  // What a browser's address bar shows: with a path the password would go to another port.
  folder.Write("sites.ini", SiteLine("127.0.0.1/cpanel"));
  ::mkdir(folder.File("backup_127.0.0.1").c_str(), 0700);
  EXPECT_EQ(FailureOfRun(), U("Адрес сайта «127.0.0.1/cpanel» не подходит: в адресе есть путь; "
                              "нужно только имя сервера"));
  for (const std::string& line : log) EXPECT_EQ(line.find(U("Подключение")), std::string::npos);
  EXPECT_TRUE(peer.Requests().empty());

  try {
    // Asks for such a name directly: ArchiveFile refuses a separator by itself too, without
    // relying on the check of the address.
    ArchiveFile file(folder.Path(), "backup_a/b_" + kDate + ".tar.gz");
    FAIL() << "created";
  } catch (const KeepstowError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + folder.Path() + "backup_a/b_" + kDate +
                  ".tar.gz\". The file name holds a path separator or a colon");
  }
}

// Holds the folder's lock in a child process, as another run would, until destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& folder) {
    int ready[2];
    // One pipe for each direction: the child reports on the first that it has the lock, and waits
    // on the second until it may let go.
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);  // the parent's end: its close is the signal to let go
      // The child leaves only through _exit, so it neither runs the remaining tests a second time
      // nor flushes and destroys what it shares with the parent by the fork.
      try {
        const FolderLock lock(folder);
        char c = 'y';
        // Written once the lock is held, so the parent's read returns no earlier than that.
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        // Blocks until the parent closes its end, which gives 0 for end of file; only a negative
        // result is an error. The lock lives to the end of this block, so it is held all that
        // time.
        if (::read(release_[0], &c, 1) < 0) ::_exit(2);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char c = 0;
    // If the child ends without the lock, the read gives 0 instead of blocking, because the parent
    // has closed its own copy of the writing end; Locked then says false.
    locked_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  // Closing the pipe lets the child go on, and waiting for it to exit means the lock is free by
  // the time the destructor returns; the next run in the test needs that.
  ~LockHolder() {
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool locked_ = false;
};

TEST_F(RunTest, ASecondRunOnTheFolderStopsAtOnceAndChangesNothing) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  // Named as a part file of the listed site, so a run that got past the lock would remove it, as
  // the second run below does.
  const std::string part = BackupFileName("127.0.0.1", kDate) + ".4711.0123abcd.part";
  folder.Write(part, "the other run's download");
  {
    const LockHolder otherRun(folder.Path());
    ASSERT_TRUE(otherRun.Locked());
    std::string trimmed = folder.Path();
    // The path ends with a slash, which the message leaves out.
    trimmed.pop_back();
    EXPECT_EQ(testing::FailureOf([&] { Run(); }),
              U("Папка ") + trimmed +
                  U(" уже занята другим запуском резервного копирования: дождитесь его окончания"));
    EXPECT_TRUE(log.empty()) << "nothing shown as started";
    EXPECT_TRUE(peer.Requests().empty());
    EXPECT_EQ(folder.Read(part), "the other run's download") << "a live run's part file stays";
  }
  struct stat info {};
  // The lock file is still there after its holder has gone, so its presence alone does not mean
  // that the folder is taken. Its mode lets no other user open it.
  ASSERT_EQ(::stat(FolderLock::LockFilePath(folder.Path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Once the other run has ended, the folder is free again.
  ServeSite(TarGzOf("after"));
  Run();
  EXPECT_EQ(Archive("127.0.0.1"), TarGzOf("after"));
  EXPECT_FALSE(folder.Has(part)) << "left by a run that is over";
}

TEST_F(RunTest, PartFilesOfKilledRunsAreRemovedAndNothingElse) {
  folder.Write("sites.ini", SiteLine("a.example") + SiteLine("b.example"));
  const std::string a = BackupFileName("a.example", kDate);
  const std::string b = BackupFileName("b.example", kDate);
  folder.Write(a, "saved");
  folder.Write(b, "saved");
  // Of any day: a run killed last week left them as surely as one killed this morning.
  const std::string aLastWeek = BackupFileName("a.example", "2026.12.09");
  // A part file is a leftover when its name is that of a listed site's archive, or of the
  // archive's .sha256, with a real date, followed by .part or by a process number, a tag and
  // .part.
  const std::vector<std::string> stale = {
      a + ".part",
      b + ".4711.0123abcd.part",
      a + ".sha256.4711.0123abcd.part",
      aLastWeek + ".part",
      aLastWeek + ".4711.0123abcd.part",
      BackupFileName("b.example", "2025.02.28") + ".sha256.4711.0123abcd.part"};
  // The number in the name is that of a process. The parent of this test is still running, so its
  // file has to be taken for one in use.
  const std::string liveTag = "." + std::to_string(::getppid()) + ".0123abcd.part";
  // Each name breaks the pattern in one way: something after .part, no archive name at all, a site
  // not in the list, dates that do not exist such as 30 February, a wrong ending, letters where
  // the process number belongs, no .part, and lastly a process that is alive.
  const std::vector<std::string> kept = {a + ".part.keep",
                                         "notes.part",
                                         BackupFileName("unlisted.example", kDate) + ".part",
                                         BackupFileName("a.example", "9999.99.99") + ".part",
                                         BackupFileName("a.example", "2026.02.30") + ".part",
                                         aLastWeek + ".tar.part",
                                         a + ".x.0123abcd.part",
                                         a + ".sha256",
                                         aLastWeek + liveTag};
  for (const std::string& name : stale) folder.Write(name, "stale");
  for (const std::string& name : kept) folder.Write(name, "someone's");
  folder.Write("victim", "keep me");
  ::symlink(folder.File("victim").c_str(), folder.File(b + ".part").c_str());
  ::mkdir(folder.File(a + ".1.0123abcd.part").c_str(), 0700);

  Run();
  for (const std::string& name : stale) EXPECT_FALSE(folder.Has(name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(folder.Read(name), "someone's") << name;
  // A link under a fitting name stays, and what it points to is untouched; the folder checked
  // below shows that only regular files are removed.
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File(b + ".part"))) << "a link is never ours";
  EXPECT_EQ(folder.Read("victim"), "keep me");
  EXPECT_TRUE(std::filesystem::is_directory(folder.File(a + ".1.0123abcd.part")));
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(RunTest, OnlyARealArchiveIsSavedAndAnythingElseAtItsNameFailsRightAfterTheLogin) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  const std::string path = folder.File(BackupFileName("127.0.0.1", kDate));
  const TempFolder elsewhere;
  elsewhere.Write("archive", TarGzOf("a real archive, but not here"));
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string failure;
  } cases[] = {
      {"a folder", [&] { ::mkdir(path.c_str(), 0700); }, "Is a directory"},
      {"a link to an archive elsewhere",
       [&] { ::symlink(elsewhere.File("archive").c_str(), path.c_str()); }, "File exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the case before: an empty folder goes, and of a link only the link itself. Nothing is
    // there the first time, which is no error.
    std::filesystem::remove(path);
    c.plant();
    peer.Respond(OkReply("<html>welcome</html>"));
    // The requests of the earlier cases are still counted, so each case compares with the number
    // before its own run.
    const std::size_t requestsBefore = peer.Requests().size();
    const std::string message = "Cannot create file \"" + path + "\". " + c.failure;
    EXPECT_EQ(FailureOfRun(), message);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{PlainWarning("127.0.0.1"), kConnected,
                                        FailedLine("127.0.0.1", message)}));
    // The one more request is the login. The archive's name is tried before the archive is asked
    // for, so nothing is downloaded in vain.
    EXPECT_EQ(peer.Requests().size(), requestsBefore + 1) << "no backup request";
  }
  // The run must not write through the link into the other folder.
  EXPECT_EQ(elsewhere.Read("archive"), TarGzOf("a real archive, but not here"));
}

// What a shell command prints, and its exit status.
std::pair<std::string, int> Shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  char block[256];
  // Reads until fread gives nothing more, so output longer than one block is joined whole.
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
    out.append(block, got);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit status and gives -1, which no caller takes for
  // success.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(RunTest, EachArchiveStandsBesideItsSha256AsSha256sumWritesIt) {
  folder.Write("sites.ini", SiteLine("127.0.0.1") + SiteLine("localhost"));
  const std::string first = BackupFileName("127.0.0.1", kDate);
  const std::string second = BackupFileName("localhost", kDate);
  // A companion whose archive the user deleted: the new one takes its place.
  folder.Write(second + ".sha256", "stale");
  ServeSite(TarGzOf("first site"));
  ServeSite(TarGzOf(std::string(300000, 'z')));
  Run();

  for (const std::string& name : {first, second}) {
    SCOPED_TRACE(name);
    // Changing into the folder first makes sha256sum print the bare name. The checksum file has to
    // hold the same bytes, so it can be checked wherever the two files are moved together.
    const auto [written, status] = Shell("cd '" + folder.Path() + "' && sha256sum " + name);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(folder.Read(name + ".sha256"), written);
    // With --quiet a matching file prints nothing, so empty output and status 0 mean that the
    // archive passed.
    EXPECT_EQ(Shell("cd '" + folder.Path() + "' && sha256sum --quiet -c " + name + ".sha256"),
              std::make_pair(std::string(), 0));
  }
  EXPECT_TRUE(LeftoverPartFiles().empty());
}

TEST_F(RunTest, AChecksumFileThatCannotBeWrittenLeavesNeitherFile) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  const std::string name = BackupFileName("127.0.0.1", kDate);
  ::mkdir(folder.File(name + ".sha256").c_str(), 0700);
  ServeSite(TarGzOf("site files"));
  // The download itself was whole, but its checksum file cannot take a name held by a folder. The
  // archive must then go as well, so that none stands there without its .sha256.
  EXPECT_EQ(FailureOfRun(), FileError::FromErrno(EISDIR, folder.File(name + ".sha256")).what());
  EXPECT_FALSE(folder.Has(name));
  EXPECT_TRUE(std::filesystem::is_directory(folder.File(name + ".sha256")));
  EXPECT_TRUE(LeftoverPartFiles().empty());
}

// What stands under today's name counts only when it is the site's own good copy; anything else
// is set aside, never deleted, and the site is fetched.
TEST_F(RunTest, TodaysNameCountsOnlyForTheSitesOwnCheckedCopyOfToday) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  const std::string name = BackupFileName("127.0.0.1", kDate);
  const std::string aside = "backup_127.0.0.1_" + kDate + ".aside-1.tar.gz";
  // Sets the file's times to noon UTC, the given number of days before 16 December 2026: 3 gives
  // the 13th, as the expected message says. Noon keeps the local date the same in time zones less
  // than 12 hours from UTC.
  const auto writtenDaysBefore = [&](int days) {
    const timespec when{
        static_cast<time_t>(sys_seconds(sys_days(year(2026) / 12 / 16) - std::chrono::days(days))
                                .time_since_epoch()
                                .count()) +
            12 * 3600,
        0};
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, folder.File(name).c_str(), times, 0);
  };
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string why;  // empty: it is today's backup, and skipped
  } cases[] = {
      {"the site's archive with its .sha256", [&] { folder.WriteArchive(name, "saved"); }, ""},
      {"written three days before the day it names",
       [&] {
         folder.WriteArchive(name, "from a clock that ran ahead");
         writtenDaysBefore(3);
       },
       U("записан 13.12.2026, раньше дня в своём имени")},
      {"nothing vouches for it", [&] { folder.Write(name, std::string(5000, 'r')); },
       U("ничем не подтверждён: его нет в истории запусков и рядом нет его файла .sha256")},
      {"an empty file", [&] { folder.Write(name, ""); }, U("пуст")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Also removes the file set aside by the case before, so that the number in the name starts at
    // 1 again.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      if (entry.path().filename().string().starts_with("backup_")) {
        std::filesystem::remove(entry.path());
      }
    }
    c.plant();
    // Read before the run, which may rename the file; it is compared below with what was set
    // aside.
    const std::string planted = folder.Read(name);
    // No reply is queued for the copy that counts, since that run must not fetch anything.
    if (!c.why.empty()) ServeSite(TarGzOf("today's"));
    const RunTally tally = Run();
    if (c.why.empty()) {
      EXPECT_EQ(tally.AlreadySaved, 1);
      EXPECT_TRUE(Logs(Skipping("127.0.0.1", 1, 1)));
      continue;
    }
    EXPECT_EQ(tally.Saved, 1);
    EXPECT_TRUE(Logs(Logged(":  Внимание: архив ") + name +
                     U(" не засчитан как копия за сегодня: ") + c.why + U(". Он переименован в ") +
                     aside + U(", копия сайта скачивается заново")));
    EXPECT_EQ(folder.Read(aside), planted) << "set aside, never deleted";
    EXPECT_EQ(folder.Read(name), TarGzOf("today's"));
  }
}

// Retention after a shrink: a month of nights that bring next to nothing after one big archive
// keeps the newest `keep` and that one big archive as a reference, and prunes the rest.
TEST_F(RunTest, AMonthOfSmallArchivesKeepsOneBigReference) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  plan.keep = 3;
  // Night 0 is 1 November 2026, so night 30 is 1 December.
  const auto archiveOf = [](int night) {
    return BackupFileName("127.0.0.1", DateStamp(sys_days(year(2026) / 11 / 1) + days(night)));
  };
  const auto runNight = [&](int night, const std::string& archive) {
    // Captures the night by value because plan.today is kept in the plan after this function
    // returns.
    plan.today = [night] { return sys_days(year(2026) / 11 / 1) + days(night); };
    ServeSite(archive);
    return Run();
  };
  // Noise does not compress, so this archive stays around 200000 bytes, while one with an empty
  // file takes very few.
  const std::string big = TarGzOf(testing::NoiseBytes(200000, 1));
  const std::string small = TarGzOf("");
  runNight(0, big);
  for (int night = 1; night <= 30; ++night) {
    SCOPED_TRACE(night);
    const RunTally tally = runNight(night, small);
    EXPECT_EQ(tally.Saved, 1);
    std::vector<int> present;
    for (int n = 0; n <= night; ++n) {
      if (folder.Has(archiveOf(n))) present.push_back(n);
    }
    std::vector<int> expected{0};
    // After night 5 the nights 0, 3, 4 and 5 are there. The lower bound of 1 serves the first
    // nights, when fewer than three small archives exist: night 1 gives 0 and 1.
    for (int n = std::max(1, night - 2); n <= night; ++n) expected.push_back(n);
    EXPECT_EQ(present, expected) << "the newest three and the big reference";
    // From night 3 on the big archive is no longer among the newest three (1, 2 and 3), so it
    // stays only as the reference, and each such night has to say so.
    if (night >= 3) {
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(archiveOf(0)) != std::string::npos &&
               line.find(U("удалите этот архив вручную")) != std::string::npos;
      })) << "the warning names the reference by its file and how it is released";
    }
  }
  // The site really got smaller: the user deletes the reference, and pruning is as usual.
  std::filesystem::remove(folder.File(archiveOf(0)));
  // With the reference gone the plain rule holds again: of the nights 28 to 31 the newest three
  // stay and 28 is pruned.
  runNight(31, small);
  EXPECT_FALSE(folder.Has(archiveOf(28)));
  EXPECT_TRUE(folder.Has(archiveOf(29)) && folder.Has(archiveOf(30)) && folder.Has(archiveOf(31)));
}

}  // namespace
}  // namespace keepstow

namespace keepstow {
namespace {

// Retry-After: 0 takes the place of the plan's own delay, so a retry after this reply does not
// wait.
const std::string kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n";

// A busy panel's site goes back behind the others and is saved on its second try: counted once,
// as saved, and the history keeps its two tries. The Retry-After stands in for the long delay.
TEST_F(RunTest, ABusySiteIsTriedAgainAfterTheOthersAndCountsOnceAsSaved) {
  folder.Write("sites.ini", SiteLine("127.0.0.1") + SiteLine("localhost"));
  plan.retries = 2;
  // If the reply's Retry-After were not followed, the test would sit here for an hour.
  plan.retryDelay = hours(1);
  const std::string first = TarGzOf(testing::NoiseBytes(3000, 1));
  const std::string second = TarGzOf(testing::NoiseBytes(3000, 2));
  peer.Respond(testing::SignedInReply());
  peer.Respond(kBusy);
  ServeSite(second);
  ServeSite(first);
  std::vector<int> triesRecorded;
  {
    // Lives in a block of its own, so the recorder is gone before the reader below opens the same
    // history.
    HistoryRecorder history(folder.Path(), "keepstow-run", [](const Win1251Text&) {});
    RunEventsFanOut both{&events, &history};
    const SessionFactory sessions = [settings =
                                         SessionSettings{peer.Port(), timeLimit}](std::stop_token) {
      return std::make_unique<ControlPanelSession>(settings);
    };
    const RunTally tally = RunBackups(plan, sessions, store, both);
    EXPECT_EQ(tally.Saved, 2);
    EXPECT_EQ(tally.Failed, 0);
    EXPECT_EQ(tally.Retries, 1);
  }
  EXPECT_TRUE(events.failures.empty());
  EXPECT_TRUE(Logs(Logged(":  Повтор 1 из 2 через 0 с: HTTP/1.1 503 Service Unavailable")));
  EXPECT_EQ(Archive("127.0.0.1"), first);
  EXPECT_EQ(Archive("localhost"), second);
  history::HistoryReader reader(folder.Path());
  for (const char* site : {"127.0.0.1", "localhost"}) {
    reader.ForEachRunOf({site, "admin"}, [&](const history::SiteRun& run) {
      EXPECT_EQ(run.outcome, history::Outcome::kSaved) << site;
      // One row for each site is expected, not one for each try. A row without a count would give
      // -1 and fail the comparison.
      triesRecorded.push_back(run.tries.value_or(-1));
      return true;
    });
  }
  EXPECT_EQ(triesRecorded, (std::vector<int>{2, 1}));
}

// What trying again cannot mend fails at once; a failure that outlasts its retries fails once.
TEST_F(RunTest, OnlyFailuresThatMayPassAreTriedAgainAndOnlyAsOftenAsAllowed) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  plan.retries = 1;
  // The last number is the count of retries expected, of the one allowed. A login form or a 404
  // would come again just the same, so the retry is left unused; the panel that is busy twice uses
  // it and then fails.
  const struct {
    const char* what;
    std::vector<std::string> replies;
    int retries;
  } cases[] = {
      {"a refused login: the panel sends its login form",
       {OkReply("<html>login failed</html>"), OkReply("<html>login form</html>")},
       0},
      {"no such page",
       {testing::SignedInReply(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
       0},
      {"busy twice", {testing::SignedInReply(), kBusy, testing::SignedInReply(), kBusy}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& reply : c.replies) peer.Respond(reply);
    const RunTally tally = Run();
    EXPECT_EQ(tally.Failed, 1);
    EXPECT_EQ(tally.Retries, c.retries);
    // SiteFailed is told once for the site, even when two tries failed.
    EXPECT_EQ(events.failures.size(), 1u);
    EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
  }
}

// What a cut transfer brought waits through a retry that finds the panel busy: each later try
// asks for the rest under the archive's tag, and the rest is patched on.
TEST_F(RunTest, ACutArchiveWaitsThroughABusyRetryAndOnlyItsRestIsFetched) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  plan.retries = 2;
  plan.retryDelay = seconds(0);
  const std::string archive = TarGzOf(testing::NoiseBytes(200000, 3));
  // Well inside the archive, which noise keeps at about 200000 bytes.
  const std::size_t cut = 100000;
  const std::string size = std::to_string(archive.size());
  peer.Respond(testing::SignedInReply());
  // Announces the full size, then closes after 100000 bytes. Accept-Ranges and the ETag are what
  // the later tries go by when they ask for the rest.
  peer.Expect(Exchange()
                  .Send("HTTP/1.1 200 OK\r\nContent-Length: " + size +
                        "\r\nAccept-Ranges: bytes\r\nETag: \"v1\"\r\n\r\n" + archive.substr(0, cut))
                  .Close());
  // Each try logs in anew, so a signed-in reply stands before each answer to the archive request.
  peer.Respond(testing::SignedInReply());
  peer.Respond(kBusy);
  peer.Respond(testing::SignedInReply());
  // Ranges count from 0 and include their last byte: the rest runs from 100000 to size - 1 and is
  // size - 100000 bytes long.
  peer.Respond("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100000-" +
               std::to_string(archive.size() - 1) + "/" + size + "\r\nContent-Length: " +
               std::to_string(archive.size() - cut) + "\r\n\r\n" + archive.substr(cut));

  const RunTally tally = Run();
  EXPECT_EQ(tally.Saved, 1);
  EXPECT_EQ(tally.Retries, 2);
  EXPECT_EQ(Archive("127.0.0.1"), archive);
  EXPECT_TRUE(Logs(Logged(":  Докачка архива сайта 127.0.0.1 с 100000 байт")));
  std::vector<std::string> ranges;
  for (const std::string& request : peer.RequestBytes()) {
    if (!request.starts_with("GET /getbackup/")) continue;
    const std::size_t at = request.find("Range:");
    // Takes everything from the first "Range:" up to the blank line, whose two bytes are cut off,
    // so the range headers are expected to be the last ones. A request without them gives an empty
    // string.
    ranges.push_back(at == std::string::npos ? "" : request.substr(at, request.size() - at - 2));
  }
  const std::string rest = "Range: bytes=100000-\r\nIf-Range: \"v1\"\r\n";
  // The first try asks for the whole archive. The next two ask for the same rest, since the busy
  // reply between them brought nothing and lost nothing.
  EXPECT_EQ(ranges, (std::vector<std::string>{"", rest, rest}));
}

// A stop request ends the wait for a retry at once: the site counts as not started.
TEST_F(RunTest, AStopEndsTheWaitForARetryAtOnce) {
  folder.Write("sites.ini", SiteLine("127.0.0.1"));
  plan.retries = 2;
  plan.retryDelay = hours(1);
  peer.Respond(testing::SignedInReply());
  // No Retry-After here, so the plan's hour stands and the log says 3600 seconds.
  peer.Respond("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
  std::stop_source stop;
  onLine = [&](const std::string& line) {
    // Called as the line is logged, so the stop is requested just when the long wait is announced.
    if (line.find(U("Повтор 1 из 2 через 3600 с")) != std::string::npos) stop.request_stop();
  };
  const SessionFactory sessions = [settings =
                                       SessionSettings{peer.Port(), timeLimit}](std::stop_token) {
    return std::make_unique<ControlPanelSession>(settings);
  };
  const auto started = steady_clock::now();
  const RunTally tally = RunBackups(plan, sessions, store, events, stop.get_token());
  EXPECT_LT(steady_clock::now() - started, minutes(1)) << "the hour's wait was not cut short";
  EXPECT_TRUE(tally.Stopped);
  // The first try did reach the panel, yet with its retry given up the site is tallied as not
  // started and not as failed.
  EXPECT_EQ(tally.NeverStarted, 1);
  EXPECT_EQ(tally.Failed, 0);
  EXPECT_TRUE(events.failures.empty());
}

}  // namespace
}  // namespace keepstow
