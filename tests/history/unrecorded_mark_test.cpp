#include "history/unrecorded_mark.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "history/history_error.h"
#include "history_entries.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace keepstow::history {
namespace {

using fixtures::Night;
using keepstow::testing::TempFolder;

const std::string kMark = "keepstow-history.unrecorded";

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// Only the mark itself: no file of the writing is left beside it.
std::vector<std::string> FilesIn(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(UnrecordedMark, IsOneLineOfItsOwnerAloneInPlaceOfAnOlderMark) {
  TempFolder folder;
  EXPECT_EQ(UnrecordedMark(folder.Path()), std::nullopt);

  const mode_t previous = ::umask(0);
  MarkUnrecorded(folder.Path(), "keepstow-history.sqlite: database or disk is full", Night(1));
  ::umask(previous);
  EXPECT_EQ(folder.Read(kMark),
            "2026-12-01T12:00:00Z keepstow-history.sqlite: database or disk is full\n");
  EXPECT_EQ(ModeOf(folder.File(kMark)) & 0777, 0600u);

  // A reason of several lines still makes one line; the newer mark takes the older's place.
  MarkUnrecorded(folder.Path(), "диск полон\nвторая строка", Night(2));
  EXPECT_EQ(UnrecordedMark(folder.Path()), "2026-12-02T12:00:00Z диск полон вторая строка");
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{kMark});

  ClearUnrecordedMark(folder.Path());
  EXPECT_EQ(UnrecordedMark(folder.Path()), std::nullopt);
  EXPECT_TRUE(FilesIn(folder).empty());
  ClearUnrecordedMark(folder.Path());  // no mark: nothing to do, no failure
}

// What stands at the mark's name is replaced, never written through: a link's target keeps
// its bytes, and a FIFO gives way without anything waiting on it.
TEST(UnrecordedMark, ReplacesALinkOrAFifoAtItsName) {
  TempFolder folder;
  TempFolder elsewhere;
  elsewhere.Write("precious", "keep me");
  std::filesystem::create_symlink(elsewhere.File("precious"), folder.File(kMark));
  MarkUnrecorded(folder.Path(), "why", Night(1));
  EXPECT_TRUE(S_ISREG(ModeOf(folder.File(kMark))));
  EXPECT_EQ(elsewhere.Read("precious"), "keep me");
  EXPECT_EQ(UnrecordedMark(folder.Path()), "2026-12-01T12:00:00Z why");

  std::filesystem::remove(folder.File(kMark));
  ASSERT_EQ(::mkfifo(folder.File(kMark).c_str(), 0600), 0);
  MarkUnrecorded(folder.Path(), "why", Night(2));
  EXPECT_EQ(UnrecordedMark(folder.Path()), "2026-12-02T12:00:00Z why");
}

// Where the history could not be written, the mark's own text may not fit either: the mark is
// made all the same, and read back as a mark that says nothing more.
TEST(UnrecordedMark, IsMadeEvenWhenItsTextCannotBeWritten) {
  const std::string empty =
      ": отметка пуста: какой-то запуск не записал историю, но когда и почему, неизвестно";
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "over an older mark" : "the first mark");
    TempFolder folder;
    if (older) MarkUnrecorded(folder.Path(), "an older night's reason", Night(1));
    EXPECT_EQ(keepstow::testing::ErrorWithFileSizeLimit(
                  0, [&] { MarkUnrecorded(folder.Path(), "disk full", Night(2)); }),
              "");
    EXPECT_EQ(folder.Read(kMark), "");
    EXPECT_EQ(ModeOf(folder.File(kMark)) & 0777, 0600u);
    EXPECT_EQ(UnrecordedMark(folder.Path()), folder.File(kMark) + empty);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{kMark});
  }
}

TEST(UnrecordedMark, AMarkThatCannotBeReadStillMarksAndSaysWhy) {
  const std::string placeOf = ": здесь ";
  {
    TempFolder folder;
    ASSERT_EQ(::mkfifo(folder.File(kMark).c_str(), 0600), 0);
    EXPECT_EQ(UnrecordedMark(folder.Path()),
              folder.File(kMark) + placeOf + "канал (FIFO), а не обычный файл");
  }
  {
    TempFolder folder;
    std::filesystem::create_directory(folder.File(kMark));
    EXPECT_EQ(UnrecordedMark(folder.Path()),
              folder.File(kMark) + placeOf + "папка, а не обычный файл");
    // A folder is not taken away to make room, nor removed as a mark.
    MarkUnrecorded(folder.Path(), "why", Night(1));
    EXPECT_TRUE(S_ISDIR(ModeOf(folder.File(kMark))));
    EXPECT_THROW(ClearUnrecordedMark(folder.Path()), HistoryError);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{kMark});
  }
  {
    TempFolder folder;
    MarkUnrecorded(folder.Path(), "why", Night(1));
    ASSERT_EQ(::chmod(folder.File(kMark).c_str(), 0), 0);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const std::string said = keepstow::testing::ErrorAsUnprivileged(
        [&] { throw std::runtime_error(UnrecordedMark(folder.Path()).value_or("no mark")); });
    EXPECT_TRUE(said.starts_with(folder.File(kMark) + ": ")) << said;
    EXPECT_NE(said, "no mark");
  }
}

}  // namespace
}  // namespace keepstow::history
