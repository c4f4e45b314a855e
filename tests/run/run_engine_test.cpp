#include "backup/backup_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "folder/archive_file.h"
#include "folder/folder_lock.h"
#include "base/errors.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"
#include "support/failure_of.h"
#include "support/gzip_bytes.h"
#include "support/memory_password_store.h"
#include "support/scripted_peer.h"
#include "support/tar_bytes.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "support/unprivileged.h"

namespace keepstow {
namespace {

using namespace std::chrono;
using testing::Exchange;
using testing::GzipOf;
using testing::ScriptedPeer;
using testing::TarGzOf;
using testing::TempFolder;

const std::string kBase = "BASE";
const std::string kDate = "2026.12.16";

std::string U(const char* utf8) {
  return Win1251FromUtf8(utf8);
}

// Every call the run makes on the display, in order, as text.
class RecordingDisplay : public RunDisplay {
 public:
  int listed = 0;
  std::vector<std::string> calls;

  int ListedSiteCount() override { return listed; }
  void ClearLog() override { calls.push_back("clear"); }
  void AppendLog(const std::string& line) override { calls.push_back("log " + line); }
  void SetTitle(const std::string& text) override { calls.push_back("title " + text); }
  void SetCommandsEnabled(bool on) override { calls.push_back(on ? "enable" : "disable"); }
  void PumpEvents() override { calls.push_back("pump"); }
};

// A site without a password is not even connected to, so lines carry one unless a test
// gives the store's turn.
std::string Line(const std::string& url, const std::string& login = "admin",
                 const std::string& password = "pw") {
  return PadField(url, 80) + PadField(login, 40) + PadField(password, 40) + "\r\n";
}

std::string Ok(const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
         "\r\n" + body;
}

SessionFactory Sessions(SessionSettings settings) {
  return [settings] { return std::make_unique<ControlPanelSession>(settings); };
}

class BackupRunTest : public ::testing::Test {
 protected:
  BackupRunTest() {
    context.ProgramFolder = folder.Path();
    context.BaseTitle = kBase;
    context.LongTimeText = [] { return std::string("12:00:00"); };
    context.Today = [] { return year_month_day{year(2026), month(12), day(16)}; };
  }

  // A login answered with a session cookie, then the archive that carries it.
  void ServeSite(const std::string& archive) {
    peer.Respond(Ok("<html>welcome</html>", "Set-Cookie: sid=42; path=/\r\n"));
    peer.Respond(Ok(archive));
  }

  std::vector<std::string> Run() {
    BackupRun(display, Sessions(SessionSettings{peer.Port(), seconds(20)}), store, context);
    return display.calls;
  }

  std::string Archive(const std::string& url) const {
    return folder.Read(BackupFileName(url, kDate));
  }

  std::vector<std::string> LeftoverPartFiles() const {
    std::vector<std::string> parts;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      if (entry.path().extension() == ".part") parts.push_back(entry.path().filename());
    }
    return parts;
  }

  TempFolder folder;
  ScriptedPeer peer;
  testing::MemoryPasswordStore store;
  RecordingDisplay display;
  RunContext context;
};

std::string Connecting(const std::string& url, int n, int N) {
  return "log 12:00:00" + U(":  Подключение к сайту ") + url + "  (" + std::to_string(n) +
         U(" из ") + std::to_string(N) + ")";
}

std::string Skipping(const std::string& url, int n, int N) {
  return "log 12:00:00" + U(":  Уже есть резервная копия сайта ") + url + "  (" +
         std::to_string(n) + U(" из ") + std::to_string(N) + ")";
}

const std::string kStart = "log 12:00:00" + U(":  Скачивание резервных копий начато");
const std::string kEnd = "log 12:00:00" + U(":  Скачивание резервных копий завершено");
const std::string kConnected = "log 12:00:00" + U(":  Подключено");
// The peers here speak plain HTTP: each bare host's TLS try finds no TLS port.
std::string PlainWarning(const std::string& url) {
  return "log 12:00:00" + U(":  Внимание: сайт ") + url +
         U(" не ответил по HTTPS, пароль передан без шифрования. Чтобы разрешить это и не видеть "
           "предупреждения, запишите адрес сайта как http://") +
         url;
}
const std::string kReceived = "log 12:00:00" + U(":  Резервная копия получена");
const std::string kSaved = "log 12:00:00" + U(":  Резервная копия сохранена");

TEST_F(BackupRunTest, ThreeSitesOneSavedEarlier) {
  folder.Write("sites.ini", Line("127.0.0.1", "admin", "") + Line("saved.example") +
                                Line("localhost", "root", "pw"));
  folder.Write(BackupFileName("saved.example", kDate), "saved");
  store.entries[{"127.0.0.1", "admin"}] = U("пароль&x");
  display.listed = 3;
  const std::string first = TarGzOf("first site"), third = TarGzOf("third site");
  ServeSite(first);
  ServeSite(third);

  const std::vector<std::string> expected = {"disable",
                                             "clear",
                                             kStart,
                                             "log ",
                                             Connecting("127.0.0.1", 1, 3),
                                             "title " + ProgressTitle(1, 3, kBase),
                                             kConnected,
                                             PlainWarning("127.0.0.1"),
                                             "pump",
                                             kReceived,
                                             kSaved,
                                             "pump",
                                             "log ",
                                             Skipping("saved.example", 2, 3),
                                             "log ",
                                             Connecting("localhost", 3, 3),
                                             "title " + ProgressTitle(3, 3, kBase),
                                             kConnected,
                                             PlainWarning("localhost"),
                                             "pump",
                                             kReceived,
                                             kSaved,
                                             "pump",
                                             "log ",
                                             kEnd,
                                             "enable",
                                             "title BASE"};
  EXPECT_EQ(Run(), expected);
  EXPECT_EQ(ProgressTitle(1, 3, kBase), "1" + U(" из ") + "3 - BASE");

  EXPECT_EQ(Archive("127.0.0.1"), first);
  EXPECT_EQ(Archive("localhost"), third);
  EXPECT_TRUE(LeftoverPartFiles().empty());

  const std::vector<std::string> requests = peer.RequestBytes();
  ASSERT_EQ(requests.size(), 4u);
  // The stored password goes out encoded, byte for byte of the list's encoding.
  EXPECT_NE(requests[0].find("GET /login/?user=admin&pass=%EF%E0%F0%EE%EB%FC%26x HTTP/1.1"),
            std::string::npos);
  EXPECT_NE(requests[1].find("GET /getbackup/backup.tar.gz HTTP/1.1"), std::string::npos);
  EXPECT_NE(requests[1].find("Cookie: sid=42\r\n"), std::string::npos);
  EXPECT_NE(requests[2].find("GET /login/?user=root&pass=pw HTTP/1.1"), std::string::npos)
      << "the password column is used as it stands";
}

TEST_F(BackupRunTest, NoSiteListDoesNothingVisible) {
  EXPECT_TRUE(Run().empty());
}

TEST_F(BackupRunTest, EmptySiteListLogsOnlyStartAndEnd) {
  folder.Write("sites.ini", "");
  EXPECT_EQ(Run(), (std::vector<std::string>{"disable", "clear", kStart, "log ", kEnd, "enable",
                                             "title BASE"}));
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(BackupRunTest, FileOrderAccountsOfOneAddressAndCountsPastTheList) {
  // Taken in file order; two accounts on one address are two sites, each archive named with
  // its login; the list showed fewer entries than the file holds now.
  folder.Write("sites.ini", Line("zeta.example") + Line("127.0.0.1", "first") +
                                Line("127.0.0.1", "second") + Line("alpha.example"));
  folder.Write(BackupFileName("zeta.example", kDate), "x");
  folder.Write(BackupFileName("127.0.0.1", kDate, "second"), "x");
  folder.Write(BackupFileName("alpha.example", kDate), "x");
  EXPECT_EQ(BackupFileName("127.0.0.1", kDate, "second"),
            "backup_127.0.0.1_second_2026.12.16.tar.gz");
  display.listed = 2;
  ServeSite(TarGzOf("one"));

  const std::vector<std::string> calls = Run();
  std::vector<std::string> logged;
  for (const std::string& call : calls) {
    if (call.starts_with("log 12")) logged.push_back(call);
  }
  EXPECT_EQ(logged, (std::vector<std::string>{
                        kStart, Skipping("zeta.example", 1, 2), Connecting("127.0.0.1", 2, 2),
                        kConnected, PlainWarning("127.0.0.1"), kReceived, kSaved,
                        Skipping("127.0.0.1", 3, 2), Skipping("alpha.example", 4, 2), kEnd}));
  EXPECT_EQ(peer.Requests().size(), 2u);
  EXPECT_NE(peer.RequestBytes()[0].find("user=first&"), std::string::npos);
  EXPECT_EQ(folder.Read(BackupFileName("127.0.0.1", kDate, "first")), TarGzOf("one"));
  EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
}

TEST_F(BackupRunTest, EachSiteStartsOnAFreshSessionWithoutTheCookiesOfTheOneBefore) {
  // Two accounts on one panel: the second login is refused (no cookie), so its archive request
  // must go out bare and on a connection of its own, never with the first account's session.
  folder.Write("sites.ini",
               Line("127.0.0.1", "alice", "right") + Line("127.0.0.1", "bob", "wrong"));
  ServeSite(TarGzOf("alice"));
  peer.Respond(Ok("<html>login</html>"));
  peer.Respond(Ok(TarGzOf("bob")));
  Run();
  const std::vector<testing::ReceivedRequest> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[1].bytes.find("Cookie: sid=42"), std::string::npos);
  EXPECT_EQ(requests[3].bytes.find("Cookie:"), std::string::npos) << requests[3].bytes;
  EXPECT_NE(requests[2].connection, requests[1].connection);
}

TEST_F(BackupRunTest, TheListIsCheckedForTwiceWrittenSitesBeforeAnythingIsFetched) {
  const struct {
    std::string list;
    std::string message;
  } cases[] = {
      {Line("a.example", "u") + Line("127.0.0.1", "u") + Line("https://127.0.0.1:2083", "u"),
       U("Сайт https://127.0.0.1:2083 с логином u записан дважды: в строках 2 и 3 файла "
         "sites.ini")},
      // The login 8082 on a shared address against the port 8082 of a site alone.
      {Line("x.example", "u") + Line("x.example", "8082") + Line("https://x.example:8082", "v"),
       U("У сайтов в строках 2 и 3 файла sites.ini было бы одно имя архива: "
         "backup_x.example_8082_2026.12.16.tar.gz")},
  };
  for (const auto& c : cases) {
    folder.Write("sites.ini", c.list);
    EXPECT_EQ(testing::FailureOf([&] { Run(); }), c.message);
    EXPECT_TRUE(peer.Requests().empty());
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("backup_")) << entry.path();
    }
  }
}

TEST_F(BackupRunTest, ASiteWithoutAPasswordFailsBeforeAnyConnection) {
  folder.Write("sites.ini", Line("127.0.0.1", "admin", ""));
  EXPECT_EQ(testing::FailureOf([&] { Run(); }),
            U("Для сайта 127.0.0.1 с логином admin не сохранён пароль"));
  store.refuse = true;
  store.refusal = U("Хранилище паролей заблокировано: unlock it");
  EXPECT_EQ(testing::FailureOf([&] { Run(); }), store.refusal);
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(BackupRunTest, EverySiteSavedSendsNothingAndKeepsTheTitle) {
  folder.Write("sites.ini", Line("a.example") + Line("b.example"));
  folder.Write(BackupFileName("a.example", kDate), "saved");
  folder.Write(BackupFileName("b.example", kDate), "saved");
  display.listed = 2;
  EXPECT_EQ(Run(), (std::vector<std::string>{
                       "disable", "clear", kStart, "log ", Skipping("a.example", 1, 2), "log ",
                       Skipping("b.example", 2, 2), "log ", kEnd, "enable", "title BASE"}));
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(BackupRunTest, TheDateIsTakenOnceForTheWholeRun) {
  folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost"));
  int calls = 0;
  context.Today = [&] {
    return ++calls == 1 ? year_month_day{year(2026), month(12), day(16)}
                        : year_month_day{year(2026), month(12), day(17)};
  };
  int clockReads = 0;
  context.LongTimeText = [&] { return std::to_string(++clockReads); };
  ServeSite(TarGzOf("a"));
  ServeSite(TarGzOf("b"));
  Run();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(folder.Has(BackupFileName("127.0.0.1", kDate)));
  EXPECT_TRUE(folder.Has(BackupFileName("localhost", kDate)));
  // Two of them the warnings that each site's password went unencrypted.
  EXPECT_EQ(clockReads, 12) << "every log line reads the clock anew";
}

TEST(BackupRunNames, DateStampAndFileName) {
  EXPECT_EQ(DateStamp(year_month_day{year(2009), month(7), day(3)}), "2009.07.03");
  EXPECT_EQ(DateStamp(year_month_day{year(987), month(12), day(31)}), "987.12.31");
  EXPECT_EQ(BackupFileName("Site.RU", "2009.07.03"), "backup_Site.RU_2009.07.03.tar.gz");
  // The list's Windows-1251 becomes the file system's encoding: a readable name.
  EXPECT_EQ(BackupFileName(U("сайт.рф"), "2009.07.03"), "backup_сайт.рф_2009.07.03.tar.gz");
  // An https address is the same site as its host, unless it names a port of its own.
  for (const char* url : {"https://Site.RU", "https://Site.RU:2083", "HTTPS://Site.RU"}) {
    EXPECT_EQ(BackupFileName(url, "2009.07.03"), "backup_Site.RU_2009.07.03.tar.gz") << url;
  }
  EXPECT_EQ(BackupFileName("https://Site.RU:8443", "2009.07.03"),
            "backup_Site.RU_8443_2009.07.03.tar.gz");
}

TEST_F(BackupRunTest, AnHttpsSiteIsSavedUnderItsHostAndLoggedAsWritten) {
  const testing::TestAuthority authority;
  const testing::TrustedAuthority trusted(authority);
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  const std::string site = "https://127.0.0.1:" + std::to_string(tls.Port());
  folder.Write("sites.ini", Line("https://saved.example") + Line(site));
  folder.Write(BackupFileName("saved.example", kDate), "saved");
  display.listed = 2;
  const std::string archive = TarGzOf("over tls");
  tls.Respond(Ok("<html>welcome</html>"));
  tls.Respond(Ok(archive));

  const std::vector<std::string> calls = Run();
  EXPECT_NE(std::find(calls.begin(), calls.end(), Skipping("https://saved.example", 1, 2)),
            calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), Connecting(site, 2, 2)), calls.end());
  EXPECT_EQ(folder.Read("backup_127.0.0.1_" + std::to_string(tls.Port()) + "_" + kDate + ".tar.gz"),
            archive);
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(BackupRunTest, WorksInAFolderNamedInAnyLanguageAndNamesArchivesReadably) {
  for (const char* name : {"Бэкапы", "café 备份"}) {
    SCOPED_TRACE(name);
    display.calls.clear();
    const std::string sub = std::string(name) + "/";
    ::mkdir(folder.File(name).c_str(), 0700);
    context.ProgramFolder = folder.File(sub);
    folder.Write(sub + "sites.ini", Line(U("сайт.рф")) + Line("127.0.0.1"));
    folder.Write(sub + "backup_сайт.рф_" + kDate + ".tar.gz", "saved earlier");
    ServeSite(TarGzOf("archive"));
    Run();
    EXPECT_EQ(display.calls[4], Skipping(U("сайт.рф"), 1, 0));
    EXPECT_EQ(display.calls[6], Connecting("127.0.0.1", 2, 0));
    EXPECT_EQ(folder.Read(sub + BackupFileName("127.0.0.1", kDate)), TarGzOf("archive"));
  }
}

TEST_F(BackupRunTest, AnAddressWithAControlCharacterIsNeverSavedAndNamesItsLine) {
  const std::string cut = "backup_a";  // what a NUL used to leave of the name
  for (const std::string& url : {std::string("a\0b.ru", 6), std::string("a\tb.ru"),
                                 std::string("a\x1F"
                                             "b.ru")}) {
    SCOPED_TRACE(::testing::PrintToString(url));
    display.calls.clear();
    folder.Write("sites.ini", Line("saved.example") + Line(url) + Line("never.example"));
    folder.Write(BackupFileName("saved.example", kDate), "saved");
    folder.Write(cut, "saved");
    std::string failedSite;
    context.SiteFailed = [&](const std::string& URL) { failedSite = URL; };
    try {
      Run();
      FAIL() << "taken as saved";
    } catch (const SiteError& e) {
      EXPECT_EQ(std::string(e.what()),
                U("Адрес сайта в строке 2 файла sites.ini содержит управляющие символы"));
    }
    EXPECT_EQ(display.calls.back(), "log ") << "nothing is logged for it but its empty line";
    EXPECT_EQ(failedSite, url);
    EXPECT_TRUE(peer.Requests().empty());
  }
}

TEST_F(BackupRunTest, AFileErrorNamesItsFileAndTheRunNamesTheFailingSite) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  std::string noise(1 << 20, '\0');
  unsigned state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  ServeSite(TarGzOf(noise));
  // In a child whose files may not grow past 64 KiB; it reports what the caller learns.
  const std::string seen = testing::ErrorWithFileSizeLimit(64 << 10, [&] {
    std::string failedSite;
    context.SiteFailed = [&](const std::string& URL) { failedSite = URL; };
    try {
      Run();
    } catch (const EInOutError& e) {
      throw std::runtime_error(failedSite + "|" + e.Path() + "|" + e.what());
    }
  });
  const std::string part = folder.File(BackupFileName("127.0.0.1", kDate));
  EXPECT_EQ(seen.substr(0, seen.find('|')), "127.0.0.1");
  EXPECT_EQ(seen.substr(seen.find('|') + 1, part.size()), part) << "the part file: " << seen;
  EXPECT_TRUE(seen.ends_with("|I/O error 27")) << seen;
  EXPECT_TRUE(LeftoverPartFiles().empty());
}

TEST_F(BackupRunTest, FailureOnTheSecondOfThreeStopsTheRunAndLeavesNothingOpen) {
  folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost") + Line("third.example"));
  display.listed = 3;
  ServeSite(TarGzOf("first"));
  peer.Respond(Ok("<html>welcome</html>"));
  peer.Respond("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  const int filesBefore = testing::OpenFileCount();
  try {
    Run();
    FAIL() << "the run went through";
  } catch (const KeepstowError& e) {
    EXPECT_STREQ(e.what(), "HTTP/1.1 404 Not Found");
  }
  const std::vector<std::string>& calls = display.calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[calls.size() - 3], kConnected);
  EXPECT_EQ(calls[calls.size() - 2], PlainWarning("localhost"));
  EXPECT_EQ(calls.back(), "pump");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "title " + ProgressTitle(2, 3, kBase)), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "enable"), 0)
      << "the caller shows the error under the site's title first";
  EXPECT_EQ(peer.Requests().size(), 4u) << "the third site is not attempted";
  EXPECT_FALSE(folder.Has(BackupFileName("localhost", kDate)));
  EXPECT_TRUE(LeftoverPartFiles().empty());
  EXPECT_EQ(testing::OpenFileCount(), filesBefore) << "sites.ini and the archive are closed";

  EndFailedRun(display, context);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"enable", "title BASE"}));
}

std::string FailureOfRun(BackupRunTest& test,
                         const std::function<std::vector<std::string>()>& run) {
  try {
    run();
  } catch (const KeepstowError& e) {
    return e.what();
  }
  (void)test;
  return "no failure";
}

TEST_F(BackupRunTest, NoFalseBackups) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  const std::string archive = TarGzOf(std::string(100000, 'x') + "tail");
  const std::string notArchive =
      U("Сайт 127.0.0.1 прислал не архив tar.gz: проверьте логин и пароль");
  const std::string broken = U("Архив сайта 127.0.0.1 получен не полностью или повреждён");
  const struct {
    const char* what;
    std::vector<std::string> backupResponses;  // the last one closes the connection
    std::string message;
  } cases[] = {
      {"the login page after a redirection",
       {"HTTP/1.1 302 Found\r\nLocation: /login/\r\nContent-Length: 0\r\n\r\n",
        Ok("<html><form>Login</form></html>")},
       notArchive},
      {"an empty body", {"HTTP/1.1 204 No Content\r\n\r\n"}, notArchive},
      {"a gzip stream cut short, closed by the peer",
       {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + archive.substr(0, archive.size() - 10)},
       broken},
      {"a damaged gzip stream", {Ok(archive.substr(0, 40) + "XXXX" + archive.substr(44))}, broken},
      {"a whole gzip stream that holds no tar", {Ok(GzipOf(std::string(76, 'x')))}, broken},
      {"a whole gzip stream around a tar cut short",
       {Ok(GzipOf(testing::TarBuilder().File("site/a", std::string(5000, 'a')).Bytes()))},
       broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.Respond(Ok("<html>welcome</html>"));
    for (std::size_t i = 0; i + 1 < c.backupResponses.size(); ++i)
      peer.Respond(c.backupResponses[i]);
    peer.Expect(Exchange().Send(c.backupResponses.back()).Close());
    EXPECT_EQ(FailureOfRun(*this, [&] { return Run(); }), c.message);
    EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
    EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate) + ".sha256"));
    EXPECT_TRUE(LeftoverPartFiles().empty());
  }
}

TEST_F(BackupRunTest, AStalledPanelHitsTheTimeLimitAndLeavesNoArchive) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  peer.Respond(Ok("<html>welcome</html>"));
  const std::string archive = TarGzOf("stalled");
  peer.Expect(Exchange()
                  .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) +
                        "\r\n\r\n" + archive.substr(0, 10))
                  .Stall());
  try {
    BackupRun(display, Sessions(SessionSettings{peer.Port(), milliseconds(300)}), store, context);
    FAIL() << "the run went through";
  } catch (const KeepstowError& e) {
    EXPECT_STREQ(e.what(), "Socket Error # 10060\r\nConnection timed out.");
  }
  EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
  EXPECT_TRUE(LeftoverPartFiles().empty());
}

TEST_F(BackupRunTest, AnAddressThatIsNoAddressFailsBeforeAnyConnection) {
  // What a browser's address bar shows: with a path the password would go to another port.
  folder.Write("sites.ini", Line("127.0.0.1/cpanel"));
  ::mkdir(folder.File("backup_127.0.0.1").c_str(), 0700);
  const std::string message = FailureOfRun(*this, [&] { return Run(); });
  EXPECT_EQ(message, U("Адрес сайта «127.0.0.1/cpanel» не подходит: в адресе есть путь; нужно "
                       "только имя сервера"));
  for (const std::string& call : display.calls) EXPECT_NE(call.find(U("Подключение")), 0u);
  EXPECT_TRUE(peer.Requests().empty());

  try {
    ArchiveFile file(folder.Path(), "backup_a/b_" + kDate + ".tar.gz");
    FAIL() << "created";
  } catch (const KeepstowError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + folder.Path() + "backup_a/b_" + kDate +
                  ".tar.gz\". The file name holds a path separator or a colon");
  }
}

TEST_F(BackupRunTest, AWriteThatFailsIsAFileErrorAndLeavesNoArchive) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  std::string noise(1 << 20, '\0');
  unsigned state = 1;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  ServeSite(TarGzOf(noise));
  // The run in a child process whose files may not grow past 64 KiB, as on a full disk.
  EXPECT_EQ(testing::ErrorWithFileSizeLimit(64 << 10, [&] { Run(); }),
            EInOutError::FromErrno(EFBIG, folder.Path()).what());
  EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate)));
  EXPECT_FALSE(folder.Has(BackupFileName("127.0.0.1", kDate) + ".sha256"));
  EXPECT_TRUE(LeftoverPartFiles().empty());
}

// Holds the folder's lock in a child process, as another run would, until destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& folder) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);  // the parent's end: its close is the signal to let go
      try {
        const FolderLock lock(folder);
        char c = 'y';
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        if (::read(release_[0], &c, 1) < 0) ::_exit(2);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char c = 0;
    locked_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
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

TEST_F(BackupRunTest, ASecondRunOnTheFolderStopsAtOnceAndChangesNothing) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  const std::string part = BackupFileName("127.0.0.1", kDate) + ".4711.0123abcd.part";
  folder.Write(part, "the other run's download");
  {
    const LockHolder otherRun(folder.Path());
    ASSERT_TRUE(otherRun.Locked());
    std::string trimmed = folder.Path();
    trimmed.pop_back();
    EXPECT_EQ(FailureOfRun(*this, [&] { return Run(); }),
              U("Папка ") + trimmed +
                  U(" уже занята другим запуском резервного копирования: дождитесь его окончания"));
    EXPECT_TRUE(display.calls.empty()) << "nothing shown as started";
    EXPECT_TRUE(peer.Requests().empty());
    EXPECT_EQ(folder.Read(part), "the other run's download") << "a live run's part file stays";
  }
  struct stat info {};
  ASSERT_EQ(::stat(FolderLock::LockFilePath(folder.Path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Once the other run has ended, the folder is free again.
  ServeSite(TarGzOf("after"));
  Run();
  EXPECT_EQ(Archive("127.0.0.1"), TarGzOf("after"));
  EXPECT_FALSE(folder.Has(part)) << "left by a run that is over";
}

TEST_F(BackupRunTest, PartFilesOfKilledRunsAreRemovedAndNothingElse) {
  folder.Write("sites.ini", Line("a.example") + Line("b.example"));
  const std::string a = BackupFileName("a.example", kDate);
  const std::string b = BackupFileName("b.example", kDate);
  folder.Write(a, "saved");
  folder.Write(b, "saved");
  // Of any day: a run killed last week left them as surely as one killed this morning.
  const std::string aLastWeek = BackupFileName("a.example", "2026.12.09");
  const std::vector<std::string> stale = {
      a + ".part",
      b + ".4711.0123abcd.part",
      a + ".sha256.4711.0123abcd.part",
      aLastWeek + ".part",
      aLastWeek + ".4711.0123abcd.part",
      BackupFileName("b.example", "2025.02.28") + ".sha256.4711.0123abcd.part"};
  const std::string liveTag = "." + std::to_string(::getppid()) + ".0123abcd.part";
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
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File(b + ".part"))) << "a link is never ours";
  EXPECT_EQ(folder.Read("victim"), "keep me");
  EXPECT_TRUE(std::filesystem::is_directory(folder.File(a + ".1.0123abcd.part")));
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(BackupRunTest, OnlyARealArchiveIsSavedAndAnythingElseAtItsNameFailsRightAfterTheLogin) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  const std::string path = folder.File(BackupFileName("127.0.0.1", kDate));
  const TempFolder elsewhere;
  elsewhere.Write("archive", TarGzOf("a real archive, but not here"));
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string failure;
  } cases[] = {
      {"a folder", [&] { ::mkdir(path.c_str(), 0700); }, "Is a directory"},
      {"an empty file", [&] { folder.Write(BackupFileName("127.0.0.1", kDate), ""); },
       "File exists"},
      {"a link to an archive elsewhere",
       [&] { ::symlink(elsewhere.File("archive").c_str(), path.c_str()); }, "File exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    c.plant();
    display.calls.clear();
    peer.Respond(Ok("<html>welcome</html>"));
    const std::size_t requestsBefore = peer.Requests().size();
    EXPECT_EQ(FailureOfRun(*this, [&] { return Run(); }),
              "Cannot create file \"" + path + "\". " + c.failure);
    EXPECT_EQ(display.calls.back(), "pump");
    EXPECT_EQ(display.calls[display.calls.size() - 2], PlainWarning("127.0.0.1"));
    EXPECT_EQ(display.calls[display.calls.size() - 3], kConnected);
    EXPECT_EQ(peer.Requests().size(), requestsBefore + 1) << "no backup request";
  }
  EXPECT_EQ(elsewhere.Read("archive"), TarGzOf("a real archive, but not here"));
}

// What a shell command prints, and its exit status.
std::pair<std::string, int> Shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  char block[256];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
    out.append(block, got);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(BackupRunTest, EachArchiveStandsBesideItsSha256AsSha256sumWritesIt) {
  folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost"));
  const std::string first = BackupFileName("127.0.0.1", kDate);
  const std::string second = BackupFileName("localhost", kDate);
  // A companion whose archive the user deleted: the new one takes its place.
  folder.Write(second + ".sha256", "stale");
  ServeSite(TarGzOf("first site"));
  ServeSite(TarGzOf(std::string(300000, 'z')));
  Run();

  for (const std::string& name : {first, second}) {
    SCOPED_TRACE(name);
    const auto [written, status] = Shell("cd '" + folder.Path() + "' && sha256sum " + name);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(folder.Read(name + ".sha256"), written);
    EXPECT_EQ(Shell("cd '" + folder.Path() + "' && sha256sum --quiet -c " + name + ".sha256"),
              std::make_pair(std::string(), 0));
  }
  EXPECT_TRUE(LeftoverPartFiles().empty());
}

TEST_F(BackupRunTest, AChecksumFileThatCannotBeWrittenLeavesNeitherFile) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  const std::string name = BackupFileName("127.0.0.1", kDate);
  ::mkdir(folder.File(name + ".sha256").c_str(), 0700);
  ServeSite(TarGzOf("site files"));
  EXPECT_EQ(FailureOfRun(*this, [&] { return Run(); }),
            EInOutError::FromErrno(EISDIR, folder.File(name + ".sha256")).what());
  EXPECT_FALSE(folder.Has(name));
  EXPECT_TRUE(std::filesystem::is_directory(folder.File(name + ".sha256")));
  EXPECT_TRUE(LeftoverPartFiles().empty());
}

}  // namespace
}  // namespace keepstow
