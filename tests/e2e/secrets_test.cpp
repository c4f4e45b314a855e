// A password told when it goes out unencrypted, and never shown anywhere: what keepstow-run
// prints, what its history keeps and what its notice says.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/win1251.h"
#include "support/demo_panel_process.h"
#include "support/program_run.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::DemoPanelProcess;
using testing::ProgramOutcome;
using testing::TempFolder;

// An address of its own for this test's panel.
std::string OwnLoopbackAddress(int panel) {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string(97 + panel) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
         std::to_string(1 + pid % 250);
}

// The warning column of every entry of the folder's history, read as a user would.
std::string HistoryWarnings(const TempFolder& folder) {
  std::string warnings;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(folder.File("keepstow-history.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                      nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT warning FROM site_runs WHERE warning IS NOT NULL", -1,
                           &query, nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW) {
        warnings += reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        warnings += "\n";
      }
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return warnings;
}

class Secrets : public ::testing::Test {
 protected:
  ProgramOutcome Run(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(),
                     {KEEPSTOW_RUN_PATH, "--folder", folder.Path(), "--retries=0",
                      "--notify-command", "cat > '" + scratch.File("notice") + "'"});
    return testing::RunProgram(arguments);
  }

  TempFolder folder;
  TempFolder scratch;
};

// A panel behind a server that sends everything back to plain HTTP, query and all, as nginx's
// usual "return 301 http://$host$request_uri" does: the downgrade is refused, and the password
// it echoed shows nowhere.
TEST_F(Secrets, ALoginSentBackToPlainHttpLeavesThePasswordNowhere) {
  const std::string address = OwnLoopbackAddress(0);
  const std::string password = "p&ss=секрет";
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--user", "demo", "--pass", password, "--tls-dir", scratch.File("tls"),
                          "--redirect-to-plain"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  ::setenv("SSL_CERT_FILE", scratch.File("tls/ca.pem").c_str(), 1);
  folder.Write("sites.ini",
               testing::SiteLine("https://" + address, "demo", Win1251FromUtf8(password).Bytes()));

  const ProgramOutcome run = Run({"--keep-going"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("http://" + address + ":2082/login/?…"), std::string::npos) << run.err;
  const std::vector<std::string> secrets = {"секрет", Win1251FromUtf8("секрет").Bytes(), "p%26ss",
                                            "pass="};
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"standard output", run.out},
      {"standard error", run.err},
      {"the notice", scratch.Read("notice")},
      {"the history", folder.Read("keepstow-history.sqlite")},
      {"the history's log", folder.Has("keepstow-history.sqlite-wal")
                                ? folder.Read("keepstow-history.sqlite-wal")
                                : std::string()}};
  for (const auto& [where, text] : texts) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where << ": " << text;
    }
  }
  EXPECT_NE(scratch.Read("notice").find("/login/?…"), std::string::npos) << "the failure is told";
}

// A site written as a bare host whose TLS port answers without TLS goes on over plain HTTP; the
// warning is written before the password goes, so a login that then fails still leaves it, in
// a quiet log, in the history and in the notice.
TEST_F(Secrets, APasswordSentWithoutTlsIsToldWhateverBecomesOfTheLogin) {
  const std::string address = OwnLoopbackAddress(1);
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                         {"--user", "demo", "--pass", "right", "--listen", address + ":2083"},
                         address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  folder.Write("sites.ini", testing::SiteLine(address, "demo", "wrong"));

  const ProgramOutcome run = Run({"--quiet"});
  EXPECT_EQ(run.status, 1);
  const std::string warning = "Внимание: сайт " + address +
                              " не ответил по HTTPS, пароль передан без шифрования. Чтобы "
                              "разрешить это и не видеть предупреждения, запишите адрес сайта "
                              "как http://" +
                              address;
  EXPECT_NE(run.out.find(warning), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("прислал не архив tar.gz"), std::string::npos) << run.err;
  EXPECT_EQ(HistoryWarnings(folder), warning + "\n");
  EXPECT_NE(scratch.Read("notice").find("В журнале запуска есть предупреждения"), std::string::npos)
      << scratch.Read("notice");
}

}  // namespace
}  // namespace keepstow
