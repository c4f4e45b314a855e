/*
 * Runs VerifyArchive on real files that it must refuse to read or can't read. Each case puts an
 * archive, a .sha256 beside it, or both into a fresh temporary folder, with one of them special or
 * closed to the reader. The findings must then name the problem and say which of the two files it
 * lies in. The permission test has to run as root, because it drops to another user for the check.
 */
#include "integrity/archive_verify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/tar_bytes.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace keepstow {
namespace {

using Problem = ArchiveFindings::Problem;
using testing::TempFolder;

const std::string kName = "backup_site.ru_2024.01.02.tar.gz";

// A socket file at path, as a listening program leaves one.
void MakeSocketFile(const std::string& path) {
  // The ASSERT macros return from this helper only, which is why it must return void; the calling
  // test goes on after a failure.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be strictly shorter than the field. The address starts out zeroed, so the byte
  // after the copied path is its closing NUL.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size());
  // bind is what creates the file, and closing the descriptor doesn't remove it.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a check
// that simply read these would hang the test.
TEST(VerifyArchive, RefusesWhatIsNoRegularFileWithoutWaiting) {
  struct Case {
    std::string what;
    std::string special;  // the name that is made special
    std::string type;     // fifo, socket, device, folder
    bool (*is)(mode_t);   // what the findings name as standing there
  };
  const Case cases[] = {
      {"a FIFO as the archive", kName, "fifo", [](mode_t m) { return S_ISFIFO(m); }},
      {"a socket as the archive", kName, "socket", [](mode_t m) { return S_ISSOCK(m); }},
      {"a device as the archive", kName, "device", [](mode_t m) { return S_ISCHR(m); }},
      {"a folder as the archive", kName, "folder", [](mode_t m) { return S_ISDIR(m); }},
      {"a FIFO as the .sha256", kName + ".sha256", "fifo", [](mode_t m) { return S_ISFIFO(m); }},
      {"a device as the .sha256", kName + ".sha256", "device", [](mode_t m) { return S_ISCHR(m); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder folder;
    // When the .sha256 is the special one, the archive must be sound, so that the finding can only
    // come from the .sha256. Otherwise the name has to stay free, as the special file is about to
    // be made there.
    if (c.special != kName) folder.Write(kName, testing::TarGzOf("site"));
    const std::string path = folder.File(c.special);
    if (c.type == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    if (c.type == "socket") MakeSocketFile(path);
    // A link to an existing device needs no root, unlike making a device node. The check has to
    // judge what the link leads to.
    if (c.type == "device") std::filesystem::create_symlink("/dev/zero", path);
    if (c.type == "folder") std::filesystem::create_directory(path);

    const ArchiveFindings findings = VerifyArchive(folder.File(kName));
    EXPECT_EQ(findings.problem, Problem::NotAFile);
    EXPECT_TRUE(c.is(findings.mode)) << findings.mode;
    EXPECT_EQ(findings.inChecksumFile, c.special != kName);
  }
}

TEST(VerifyArchive, AnUnreadableSha256IsReportedAsTheSha256) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const TempFolder folder;
  ::chmod(folder.Path().c_str(), 0755);
  folder.Write(kName, testing::TarGzOf("site"));
  ::chmod(folder.File(kName).c_str(), 0644);
  // The content is no checksum line, but with mode 0600 the other user can't open the file, so the
  // missing permission has to be what is reported.
  folder.Write(kName + ".sha256", "whatever\n");
  ::chmod(folder.File(kName + ".sha256").c_str(), 0600);
  EXPECT_EQ(
      testing::ErrorAsUnprivileged([&] {
        const ArchiveFindings findings = VerifyArchive(folder.File(kName));
        // The findings leave the unprivileged call as the text of an exception, which joins the
        // problem, the file and the system error so that one comparison covers all three.
        throw std::runtime_error(std::to_string(static_cast<int>(findings.problem)) + " " +
                                 (findings.inChecksumFile ? "sha256 " : "archive ") +
                                 std::strerror(findings.systemError));
      }),
      std::to_string(static_cast<int>(Problem::Unreadable)) + " sha256 " + std::strerror(EACCES));
}

}  // namespace
}  // namespace keepstow
