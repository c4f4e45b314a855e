// The second copy of each archive, made by keepstow-run through Debian's rclone: into a local
// remote, a crypt remote over it, and real SFTP and WebDAV servers that rclone serves on
// loopback; a copy that fails fails the night and is made the next one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/calendar_day.h"
#include "base/unique_fd.h"
#include "folder/archive_names.h"
#include "integrity/checksum_file.h"
#include "support/child_process.h"
#include "support/demo_panel_process.h"
#include "support/program_run.h"
#include "support/sha256_hex.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::ProgramOutcome;
using testing::TempFolder;

std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.97." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + pid % 250);
}

std::optional<std::string> RclonePath() {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
    if (::access((std::string(folder) + "rclone").c_str(), X_OK) == 0) {
      return std::string(folder) + "rclone";
    }
  }
  return std::nullopt;
}

// A port on 127.0.0.1 that nothing listens on as this returns.
int FreePort() {
  const UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// `rclone serve PROTOCOL` of a folder on a port of 127.0.0.1, for as long as the test needs it.
// With a tmpfs size, the folder is a tmpfs of that size, mounted for the server alone (in user
// and mount namespaces of its own): a disk that fills up.
class RcloneServer {
 public:
  RcloneServer(const std::string& rclone, const std::string& protocol, const std::string& folder,
               const std::vector<std::string>& options, const std::string& tmpfsSize = {})
      : port_(FreePort()),
        process_(Arguments(rclone, protocol, folder, options, tmpfsSize), Environment()) {
    for (int i = 0; i < 200 && !Accepts(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  int Port() const { return port_; }

 private:
  std::vector<std::string> Arguments(const std::string& rclone, const std::string& protocol,
                                     const std::string& folder,
                                     const std::vector<std::string>& options,
                                     const std::string& tmpfsSize) const {
    // The helper waits for a first line, which rclone never writes: the shell says it at once,
    // and the constructor waits for the port instead.
    std::vector<std::string> arguments = {
        "/bin/sh", "-c",     "echo started; exec \"$0\" \"$@\"",  rclone, "serve", protocol,
        folder,    "--addr", "127.0.0.1:" + std::to_string(port_)};
    if (!tmpfsSize.empty()) {
      arguments[2] =
          "mount -t tmpfs -o size=" + tmpfsSize + " tmpfs \"$3\" || exit 1; " + arguments[2];
      arguments.insert(arguments.begin(), {"/usr/bin/unshare", "-rm"});
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
  }
  static std::vector<std::string> Environment() { return testing::EnvironmentWith({}); }

  int port_;
  testing::ChildProcess process_;
};

class RemoteCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rclone) GTEST_SKIP() << "rclone is not installed (Debian package rclone)";
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
    folder.Write("sites.ini", testing::SiteLine("http://" + address, "demo", "demo"));
  }

  // keepstow-run with a local remote "loc" and a crypt remote "sec" over it.
  ProgramOutcome Run(const std::string& place, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments = {KEEPSTOW_RUN_PATH, "--folder",  folder.Path(),
                                          "--retries=0",     "--copy-to", place};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return testing::RunProgram(arguments, testing::EnvironmentWith(Remotes()));
  }
  ProgramOutcome Status(const std::string& place, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments = {KEEPSTOW_RUN_PATH, "--folder",  folder.Path(),
                                          "--status",        "--copy-to", place};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return testing::RunProgram(arguments);
  }
  std::vector<std::string> Remotes() const {
    // rclone tries a refusing server again and again by default: once is enough here.
    return {"RCLONE_RETRIES=1",
            "RCLONE_LOW_LEVEL_RETRIES=1",
            "RCLONE_CONFIG_LOC_TYPE=local",
            "RCLONE_CONFIG_SEC_TYPE=crypt",
            "RCLONE_CONFIG_SEC_REMOTE=loc:" + remote.Path() + "crypt",
            "RCLONE_CONFIG_SEC_PASSWORD=" + Obscured("crypt-words")};
  }
  std::string Obscured(const std::string& password) const {
    std::string out = testing::RunProgram({*rclone, "obscure", password}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The copy's bytes, as rclone reads them back (decrypted where the remote is a crypt one).
  std::string RemoteBytes(const std::string& place, const std::string& name) const {
    return testing::RunProgram({*rclone, "cat", place + "/" + name},
                               testing::EnvironmentWith(Remotes()))
        .out;
  }
  std::string Today() const { return BackupFileName(address, DateStamp(LocalToday())); }
  std::string DaysFromToday(int days) const {
    return BackupFileName(address, DateStamp(LocalToday() + std::chrono::days(days)));
  }
  // The history's copies, "outcome place" each, oldest first.
  std::vector<std::string> HistoryCopies() const {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(folder.File("keepstow-history.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT outcome || ' ' || place FROM remote_copies ORDER BY id", -1,
                       &query, nullptr);
    while (query && sqlite3_step(query) == SQLITE_ROW) {
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
  }

  std::optional<std::string> rclone = RclonePath();
  std::string address = OwnLoopbackAddress();
  testing::DemoPanelProcess panel{KEEPSTOW_DEMO_PANEL_PATH,
                                  {"--user", "demo", "--pass", "demo", "--archive-size", "300K"},
                                  address + ":2082"};
  TempFolder folder;
  TempFolder remote;
};

TEST_F(RemoteCopy, EachKindOfPlaceGetsTheArchiveAndItsChecksumCheckedBackWhole) {
  const std::string pass = Obscured("sftp-words");
  RcloneServer sftp(*rclone, "sftp", remote.Path() + "sftp",
                    {"--user", "keeper", "--pass", "sftp-words"});
  RcloneServer webdav(*rclone, "webdav", remote.Path() + "webdav", {});
  const struct {
    std::string place;
    std::string checkedBy;
  } places[] = {
      {"loc:" + remote.Path() + "local", "SHA-256"},
      {"sec:nightly", "размер"},  // a crypt remote keeps no hash of the plain bytes
      {":sftp,host=127.0.0.1,port=" + std::to_string(sftp.Port()) + ",user=keeper,pass=" + pass +
           ":nightly",
       "MD5"},
      {":webdav,url='http://127.0.0.1:" + std::to_string(webdav.Port()) + "':nightly", "размер"},
  };
  bool first = true;
  for (const auto& place : places) {
    const ProgramOutcome run = Run(place.place);
    EXPECT_EQ(run.status, 0) << place.place << run.err << run.out;
    EXPECT_NE(run.out.find("и проверена (" + place.checkedBy + ")"), std::string::npos)
        << place.place << run.out;
    EXPECT_EQ(RemoteBytes(place.place, Today()), folder.Read(Today())) << place.place;
    EXPECT_EQ(RemoteBytes(place.place, Today() + ".sha256"), folder.Read(Today() + ".sha256"))
        << place.place;
    // Fetched once; every later place gets the archive found in the folder.
    EXPECT_EQ(run.out.find("Уже есть") == std::string::npos, first) << run.out;
    EXPECT_EQ(run.out.find(pass), std::string::npos);
    first = false;
  }
  EXPECT_EQ(HistoryCopies().size(), std::size(places));
}

TEST_F(RemoteCopy, AFailedCopyFailsTheNightKeepsTheArchiveAndIsMadeTheNextNight) {
  // A file where the place's folder should be: the copy cannot be made.
  remote.Write("blocked", "not a folder");
  const std::string place = "loc:" + remote.Path() + "blocked/nightly";

  const ProgramOutcome night1 = Run(place);
  EXPECT_EQ(night1.status, 1) << night1.err << night1.out;
  EXPECT_TRUE(folder.Has(Today()));
  EXPECT_NE(night1.err.find("копия в " + place + " не сделана: не удалось передать " + Today()),
            std::string::npos)
      << night1.err;
  EXPECT_NE(night1.out.find("Копии в хранилище: сделано 0, не сделано 1"), std::string::npos)
      << night1.out;

  // The status, given the place, counts the site stale while the place has no copy of it.
  const ProgramOutcome status1 = Status(place);
  EXPECT_EQ(status1.status, 1) << status1.out;
  EXPECT_NE(status1.out.find("! http://" + address + ": последняя копия"), std::string::npos)
      << status1.out;
  EXPECT_NE(status1.out.find("в " + place + " копии нет"), std::string::npos) << status1.out;

  std::filesystem::remove(remote.File("blocked"));
  const ProgramOutcome night2 = Run(place);
  EXPECT_EQ(night2.status, 0) << night2.err << night2.out;
  EXPECT_NE(night2.out.find("Уже есть резервная копия"), std::string::npos) << night2.out;
  EXPECT_EQ(RemoteBytes(place, Today()), folder.Read(Today()));

  // Copied and checked once: the next run has nothing to copy.
  const ProgramOutcome night3 = Run(place);
  EXPECT_EQ(night3.status, 0) << night3.err;
  EXPECT_EQ(night3.out.find("Копия архива"), std::string::npos) << night3.out;
  EXPECT_EQ(HistoryCopies(), (std::vector<std::string>{"failed " + place, "copied " + place}));
  const ProgramOutcome status2 = Status(place, {"--json"});
  EXPECT_EQ(status2.status, 0) << status2.out;
  const QJsonObject site =
      QJsonDocument::fromJson(QByteArray::fromStdString(status2.out))["sites"][0].toObject();
  EXPECT_EQ(site["remote_copy"]["archive"].toString().toStdString(), Today()) << status2.out;
  EXPECT_EQ(site["remote_copy"]["age_days"].toInt(), 0);
  EXPECT_FALSE(site["remote_stale"].toBool());
}

TEST_F(RemoteCopy, AServerThatRefusesFailsTheNightAndNoPasswordIsShown) {
  RcloneServer sftp(*rclone, "sftp", remote.Path() + "sftp",
                    {"--user", "keeper", "--pass", "right-words"});
  const std::string wrong = Obscured("wrong-words");
  const std::string refusing = ":sftp,host=127.0.0.1,port=" + std::to_string(sftp.Port()) +
                               ",user=keeper,pass=" + wrong + ":nightly";
  const std::string nobody = ":sftp,host=127.0.0.1,port=" + std::to_string(FreePort()) +
                             ",user=keeper,pass=" + wrong + ":nightly";
  for (const std::string& place : {refusing, nobody}) {
    const ProgramOutcome run = Run(place);
    EXPECT_EQ(run.status, 1) << run.err << run.out;
    EXPECT_TRUE(folder.Has(Today()));
    EXPECT_NE(run.err.find("копия в :sftp,…:nightly не сделана"), std::string::npos) << run.err;
    for (const std::string& secret : {wrong, std::string("wrong-words")}) {
      EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
    }
  }
  for (const std::string& row : HistoryCopies()) {
    EXPECT_EQ(row, "failed :sftp,…:nightly");
  }
}

TEST_F(RemoteCopy, APlaceWhoseDiskIsFullFailsTheNightAndTheArchiveStays) {
  const std::string served = remote.Path() + "full";
  std::filesystem::create_directories(served);
  if (testing::RunProgram({"/usr/bin/unshare", "-rm", "mount", "-t", "tmpfs", "tmpfs", served})
          .status != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here in user and mount namespaces (unshare -rm)";
  }
  // Room for the checksum file, not for the 300 KiB archive.
  RcloneServer sftp(*rclone, "sftp", served, {"--user", "keeper", "--pass", "sftp-words"}, "64k");
  const std::string place = ":sftp,host=127.0.0.1,port=" + std::to_string(sftp.Port()) +
                            ",user=keeper,pass=" + Obscured("sftp-words") + ":nightly";

  const ProgramOutcome run = Run(place);
  EXPECT_EQ(run.status, 1) << run.err << run.out;
  EXPECT_TRUE(folder.Has(Today()));
  EXPECT_NE(run.err.find("копия в :sftp,…:nightly не сделана: не удалось передать " + Today()),
            std::string::npos)
      << run.err;
  // Signed in and refused on writing (rclone's words for it vary with the moment it noticed).
  EXPECT_EQ(run.err.find("couldn't connect"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Копии в хранилище: сделано 0, не сделано 1"), std::string::npos)
      << run.out;
  EXPECT_EQ(HistoryCopies(), std::vector<std::string>{"failed :sftp,…:nightly"});
}

TEST_F(RemoteCopy, TheRemoteKeepsTheNewestCopiesByTheFoldersRules) {
  const std::string place = "loc:" + remote.Path() + "nightly";
  std::filesystem::create_directories(remote.Path() + "nightly");
  const auto put = [&](const std::string& name) {
    remote.Write("nightly/" + name, std::string(300 * 1024, 'x'));
    remote.Write("nightly/" + name + ".sha256", "checksum");
  };
  for (int day = 1; day <= 4; ++day) put(DaysFromToday(-day));
  put(DaysFromToday(1));  // a later day than today: neither counted nor removed
  remote.Write("nightly/unrelated.tar.gz", "someone else's");

  const ProgramOutcome run = Run(place, {"--copy-keep", "2"});
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  for (int day = 2; day <= 4; ++day) {
    EXPECT_FALSE(remote.Has("nightly/" + DaysFromToday(-day))) << day;
    EXPECT_FALSE(remote.Has("nightly/" + DaysFromToday(-day) + ".sha256")) << day;
    EXPECT_NE(run.out.find("Удалена старая копия " + DaysFromToday(-day) + " в " + place),
              std::string::npos)
        << run.out;
  }
  for (const std::string& kept :
       {Today(), DaysFromToday(-1), DaysFromToday(1), std::string("unrelated.tar.gz")}) {
    EXPECT_TRUE(remote.Has("nightly/" + kept)) << kept;
  }
  EXPECT_NE(run.out.find("с датой позже сегодняшней не учтены и не удалены"), std::string::npos)
      << run.out;
}

// Sites whose archives of today wait in the folder go to the place two at a time, through one
// rclone; each copy is judged on its own.
TEST_F(RemoteCopy, CopiesThatGoTogetherAreEachMadeOrFailedOnTheirOwn) {
  const std::vector<std::string> sites = {"127.0.0.201", "127.0.0.202", "127.0.0.203"};
  std::string list;
  std::vector<std::string> names;
  for (const std::string& site : sites) {
    list += testing::SiteLine(site, "demo", "demo");
    names.push_back(BackupFileName(site, DateStamp(LocalToday())));
    const std::string bytes = "the archive of " + site;
    folder.Write(names.back(), bytes);
    folder.Write(names.back() + ".sha256", ChecksumLine(testing::Sha256HexOf(bytes), names.back()));
  }
  folder.Write("sites.ini", list);
  // A folder where the second archive's copy should go: that copy alone cannot be made.
  const std::string place = "loc:" + remote.Path() + "nightly";
  std::filesystem::create_directories(remote.Path() + "nightly/" + names[1]);

  const ProgramOutcome run = Run(place, {"--jobs", "2"});
  EXPECT_EQ(run.status, 1) << run.err << run.out;
  for (const std::size_t made : {0u, 2u}) {
    EXPECT_NE(run.out.find("Копия архива " + names[made] + " сайта " + sites[made] +
                           " сохранена в " + place + " и проверена (SHA-256)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(RemoteBytes(place, names[made]), folder.Read(names[made]));
  }
  EXPECT_NE(run.err.find("копия в " + place + " не сделана: не удалось передать " + names[1]),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Копии в хранилище: сделано 2, не сделано 1"), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace keepstow
