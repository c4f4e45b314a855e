/*
 * Checks how ArchiveFile brings an archive to disk: the bytes go to a part file with a name of its
 * own, and Commit gives it the final name only if nothing is there. Tests construct, Write and
 * Commit in a temporary folder, then compare the contents, the permissions and the full list of
 * entries, so that a leftover part file shows as well. Others plant files, folders or links
 * beforehand, let two writers compete for one name, or limit the file size to make a write fail.
 */
#include "folder/archive_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace keepstow {
namespace {

using testing::TempFolder;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;
const std::string kName = "backup_site.example_2026.12.16.tar.gz";

// Bytes that differ from piece to piece, so that a piece out of place shows.
std::string Piece(std::size_t size, std::size_t index) {
  // Values run from 0 to 250 and repeat every 251 bytes, a prime, so data shifted by a power of
  // two such as a buffer's size never matches. The index moves the start: piece 0 begins 0, 7, 14
  // and piece 1 begins 13, 20, 27.
  std::string piece(size, '\0');
  for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<char>((i * 7 + index * 13) % 251);
  return piece;
}

std::vector<std::string> FolderEntries(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.push_back(entry.path().filename());
  }
  // The directory is read in no particular order; sorting lets two listings be compared.
  std::sort(names.begin(), names.end());
  return names;
}

std::string CreateFailure(const TempFolder& folder, const std::string& name) {
  try {
    // The file is never committed: if the constructor succeeds, the object is destroyed at once
    // and "created" is returned.
    ArchiveFile file(folder.Path(), name);
  } catch (const KeepstowError& e) {
    return e.what();
  }
  return "created";
}

mode_t PermissionsOf(const std::string& path) {
  struct stat info {};
  // lstat looks at the entry itself and not at a link's target. If it fails, the zeroed info gives
  // 0, which matches no expected mode.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ArchiveFile, AnySequenceOfWriteSizesReachesTheDiskInOrder) {
  // Around the sizes where the class changes its way: the buffer (1 MiB) and the direct
  // writes of large pieces (256 KiB and up).
  const std::vector<std::vector<std::size_t>> sequences = {
      {100, 300 * KiB},
      {300 * KiB, 1, 300 * KiB, 2},
      {256 * KiB - 1, 256 * KiB, 10},
      {MiB - 1, 2, 256 * KiB},
      {32 * KiB, 32 * KiB, 32 * KiB, 2 * MiB + 5, 7},
      {MiB + 1},
      {0, 5, 0},
      {512 * KiB, 512 * KiB, 512 * KiB},
  };
  // Some sequences cross an edge in the middle of a piece: after 1 MiB - 1 bytes, a piece of 2
  // ends one byte past the buffer. Others mix small and large pieces, where a direct write must
  // not overtake bytes still buffered, or write nothing at all.
  for (const auto& sizes : sequences) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    TempFolder folder;
    std::string expected;
    {
      ArchiveFile file(folder.Path(), kName);
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string piece = Piece(sizes[i], i);
        file.Write(piece.data(), piece.size());
        expected += piece;
      }
      file.Commit();
    }
    // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(folder.Read(kName) == expected);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{kName});
  }
}

TEST(ArchiveFile, ReadableByItsOwnerAloneWhateverTheUmask) {
  TempFolder folder;
  // With a umask of 0 nothing is masked out, so the mode seen is the one the class itself asks
  // for. The umask belongs to the whole process and is put back below.
  const mode_t previous = ::umask(0);
  {
    ArchiveFile file(folder.Path(), kName);
    // Checked before the first byte is written: the part file must not be open to others even for
    // a moment.
    EXPECT_EQ(PermissionsOf(file.PartPath()), 0600u);
    file.Write("x", 1);
    file.Commit();
  }
  ::umask(previous);
  EXPECT_EQ(PermissionsOf(folder.File(kName)), 0600u);
}

TEST(ArchiveFile, AnythingUnderTheFinalNameRefusesTheFileAtOnce) {
  const struct {
    const char* what;
    void (*plant)(const TempFolder& folder, const std::string& path);
    const char* reason;
  } cases[] = {
      {"a folder", [](const TempFolder&, const std::string& path) { ::mkdir(path.c_str(), 0700); },
       "Is a directory"},
      {"a file",
       [](const TempFolder& folder, const std::string&) { folder.Write(kName, "theirs"); },
       "File exists"},
      {"a link to nowhere",
       [](const TempFolder& folder, const std::string& path) {
         ::symlink(folder.File("victim").c_str(), path.c_str());
       },
       "File exists"},
  };
  // The refusal comes from the constructor, before any data is written. The dangling link shows
  // that the name itself is checked, since following the link would find nothing there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    c.plant(folder, folder.File(kName));
    const std::vector<std::string> before = FolderEntries(folder);
    EXPECT_EQ(CreateFailure(folder, kName),
              "Cannot create file \"" + folder.File(kName) + "\". " + c.reason);
    EXPECT_EQ(FolderEntries(folder), before) << "no part file, the link's target not created";
  }
}

TEST(ArchiveFile, LinksAtThePartNameAreNeverWrittenThrough) {
  // Planted at the name that earlier versions used for the archive on its way.
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    TempFolder folder;
    folder.Write("victim", "keep me");
    const std::string planted = folder.File(kName + ".part");
    (symbolic ? ::symlink : ::link)(folder.File("victim").c_str(), planted.c_str());
    {
      ArchiveFile file(folder.Path(), kName);
      file.Write("archive", 7);
      file.Commit();
    }
    // Both links lead to the victim's contents, so opening the planted name for writing would have
    // changed them.
    EXPECT_EQ(folder.Read("victim"), "keep me");
    EXPECT_EQ(folder.Read(kName), "archive");
    EXPECT_EQ(PermissionsOf(folder.File(kName)), 0600u);
    // The planted entry is left where it was, neither removed nor renamed to the final name.
    EXPECT_EQ(std::filesystem::is_symlink(planted), symbolic);
  }
}

TEST(ArchiveFile, TheFinalNameIsNeverTakenFromAFileThatAppearedMeanwhile) {
  TempFolder folder;
  ArchiveFile mine(folder.Path(), kName);
  // Both can be constructed because the final name stays free until one of them commits.
  ArchiveFile theirs(folder.Path(), kName);
  EXPECT_NE(mine.PartPath(), theirs.PartPath()) << "two writers never share a part file";
  mine.Write("mine", 4);
  theirs.Write("theirs", 6);
  theirs.Commit();
  try {
    mine.Commit();
    FAIL() << "replaced the other file";
  } catch (const KeepstowError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + folder.File(kName) + "\". File exists");
  }
  EXPECT_EQ(folder.Read(kName), "theirs");
  // Here mine still exists, so its part file was removed by the failed Commit and not by the
  // destructor.
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{kName}) << "no part file left";
}

TEST(ArchiveFile, AFailedWriteLeavesNoPartFile) {
  TempFolder folder;
  // The piece of 512 KiB is well over the limit of 64 KiB, so it cannot reach the disk whole.
  const std::string message = testing::ErrorWithFileSizeLimit(64 * KiB, [&] {
    ArchiveFile file(folder.Path(), kName);
    const std::string piece = Piece(512 * KiB, 0);
    file.Write(piece.data(), piece.size());
    file.Commit();
  });
  // The error names the final file, not the part file that was being written.
  EXPECT_EQ(message, FileError::FromErrno(EFBIG, folder.File(kName)).what());
  EXPECT_TRUE(FolderEntries(folder).empty());
}

TEST(ArchiveFile, PartFileNames) {
  const std::string a = kName;
  const struct {
    std::string name;
    bool ours;
  } cases[] = {
      {a + ".part", true},
      {a + ".4711.0123abcd.part", true},
      {a + ".1.ffffffff.part", true},
      {a + ".part.part", false},
      {a + ".tmp", false},
      {a + ".4711.0123ABCD.part", false},
      {a + ".4711.0123abc.part", false},
      {a + ".47x1.0123abcd.part", false},
      {a + "..0123abcd.part", false},
      {a + ".4711.0123abcd.part.old", false},
      {a + "x.part", false},
      {"backup_other.example_2026.12.16.tar.gz.part", false},
  };
  // A part name is the archive's name plus ".part", or plus a dot, decimal digits, a dot, eight
  // lower-case hex digits and ".part". Near misses must be refused: seven hex digits, capitals, no
  // digits, or anything after the end.
  for (const auto& c : cases) {
    EXPECT_EQ(ArchiveFile::IsPartFileOf(c.name, a), c.ours) << c.name;
  }
  TempFolder folder;
  ArchiveFile file(folder.Path(), kName);
  // Ties the pattern to the names really made: if the constructor's naming changes, IsPartFileOf
  // has to change with it.
  EXPECT_TRUE(
      ArchiveFile::IsPartFileOf(std::filesystem::path(file.PartPath()).filename().string(), a));
}

}  // namespace
}  // namespace keepstow
