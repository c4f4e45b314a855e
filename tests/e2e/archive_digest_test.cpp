// The SHA-256 of a saved archive, as keepstow-run leaves it in the three places that hold it:
// the file, its .sha256 and the folder's history.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "integrity/checksum_file.h"
#include "support/demo_panel_process.h"
#include "support/program_run.h"
#include "support/sha256_hex.h"
#include "support/site_list_lines.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::TempFolder;

// An address of its own for this test's panel, which the program reaches on port 2082.
std::string OwnLoopbackAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.94." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + pid % 250);
}

// The archive name and SHA-256 of each site the history says was saved, read as a user would
// with sqlite3.
std::vector<std::pair<std::string, std::string>> SavedDigests(const TempFolder& folder) {
  std::vector<std::pair<std::string, std::string>> saved;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(folder.File("keepstow-history.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                      nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT archive_name, sha256 FROM site_runs WHERE outcome = 'saved' "
                           "ORDER BY id",
                           -1, &query, nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW) {
        const auto text = [&](int column) {
          const unsigned char* value = sqlite3_column_text(query, column);
          return value == nullptr ? std::string("NULL") : reinterpret_cast<const char*>(value);
        };
        saved.emplace_back(text(0), text(1));
      }
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return saved;
}

TEST(ArchiveDigest, TheHistoryKeepsTheSha256OfTheArchivesBytesAndOfItsChecksumFile) {
  const std::string address = OwnLoopbackAddress();
  // Several of the download's blocks, so that the digest is taken over more than one.
  testing::DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH,
                                  {"--user", "demo", "--pass", "demo", "--archive-size", "3M"},
                                  address + ":2082");
  ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
  const TempFolder folder;
  folder.Write("sites.ini", testing::SiteLine("http://" + address, "demo", "demo"));

  const testing::ProgramOutcome run =
      testing::RunProgram({KEEPSTOW_RUN_PATH, "--folder", folder.Path()});
  ASSERT_EQ(run.status, 0) << run.err << run.out;

  const std::string name = BackupFileName(address, DateStamp(LocalToday()));
  const std::string digest = testing::Sha256HexOf(folder.Read(name));
  const std::optional<ChecksumEntry> checksum = ParseChecksumFile(folder.Read(name + ".sha256"));
  ASSERT_TRUE(checksum.has_value());
  EXPECT_EQ(checksum->hex, digest);
  EXPECT_EQ(SavedDigests(folder),
            (std::vector<std::pair<std::string, std::string>>{{name, digest}}));
  EXPECT_EQ(panel.Stop(), 0);
}

}  // namespace
}  // namespace keepstow
