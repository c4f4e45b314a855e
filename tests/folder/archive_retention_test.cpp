/*
 * Checks which archives retention deletes, which it keeps and what it says about it. A case writes
 * files of chosen names and sizes into a temporary folder and runs retention through Prune with a
 * fixed date as today. It then compares two results: the messages, in their exact order, and the
 * set of files left on the disk. The second comparison catches what the messages do not tell, such
 * as a .sha256 file that goes along with its archive.
 */
#include "folder/archive_retention.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/win1251.h"
#include "folder/archive_names.h"
#include "support/listed_sites.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::TempFolder;

// What retention did, in UTF-8: "removed <name>" or the warning's text.
std::vector<std::string> Told(const std::vector<RetentionStep>& steps) {
  // The order of the steps is kept, so a test also pins that a warning comes before the removals
  // it explains.
  std::vector<std::string> told;
  for (const RetentionStep& step : steps) {
    // A step holds either a removal or a warning, and removed says which. The warning's text is
    // Windows-1251 and has to be converted before it can equal the UTF-8 literals in this file.
    told.push_back(step.removed ? "removed " + step.fileName : Utf8FromWin1251(step.warning));
  }
  return told;
}

// Retention of the site a.ru (login u) in the folder, as of the day of that date stamp.
std::vector<std::string> Prune(const TempFolder& folder, const std::string& today, int keep) {
  // The list is a temporary, so its first site is copied out before the list is gone. The date
  // stamp is dereferenced below without a check: today must be a real calendar day.
  const ListedSite site = testing::ListedSites({{"a.ru", "u"}}).front();
  return Told(RemoveOldArchives(folder.Path(), site.Name(),
                                SiteArchives(folder.Path(), *site.archives), *DayOfDateStamp(today),
                                keep));
}

// The date is taken as plain text, so a case can also build names with impossible days such as
// 2026.02.30.
std::string A(const std::string& date) {
  return "backup_a.ru_" + date + ".tar.gz";
}

// A directory is listed in no particular order; a set makes the comparison independent of it.
std::set<std::string> FilesOf(const TempFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.insert(entry.path().filename());
  }
  return names;
}

// The kept number counts today's archive: with 2 kept, today's and 2026.12.15 stay while 12.13 and
// 12.14 go, oldest first. Without an archive of today nothing is removed. An archive more than
// twice as large as today's changes the outcome: an older one is then held back as a reference,
// the newest that is at least half the largest. With older sizes 60000, 100000 and 5 the limit is
// 50000, so the 60000 one of 12.15 stays although 12.14 is larger.
TEST(ArchiveRetention, KeepsTheNewestUpToTodayAndNothingElse) {
  const std::string today = "2026.12.16";
  const struct {
    const char* what;
    // Name and size in bytes. The sizes matter only against each other: 100000 against 47 is
    // 2127.66, told as 2127.7, while 1000 against 500 is exactly twice and gives no warning.
    std::vector<std::pair<std::string, std::size_t>> files;
    int keep;
    // Every file expected in the folder afterwards, including those that retention does not take
    // for archives of this site.
    std::set<std::string> left;
    std::vector<std::string> told;
  } cases[] = {
      {"today's counts as one of them; each goes with its .sha256",
       {{A(today), 1000},
        {A("2026.12.15"), 1000},
        {A("2026.12.14"), 1000},
        {A("2026.12.13"), 1000},
        {A("2026.12.13") + ".sha256", 80},
        {A("2026.12.15") + ".sha256", 80}},
       2,
       {A(today), A("2026.12.15"), A("2026.12.15") + ".sha256"},
       {"removed " + A("2026.12.13"), "removed " + A("2026.12.14")}},
      {"as many later dates as kept: today's stays all the same",
       {{A(today), 1000}, {A("2026.12.17"), 1000}, {A("2027.01.01"), 1000}},
       2,
       {A(today), A("2026.12.17"), A("2027.01.01")},
       {"Внимание: архивы сайта a.ru с датой позже сегодняшней не учтены и не удалены: " +
        A("2026.12.17") + ", " + A("2027.01.01")}},
      {"later dates are not counted",
       {{A(today), 1000},
        {A("2026.12.25"), 1000},
        {A("2026.12.15"), 1000},
        {A("2026.12.14"), 1000}},
       2,
       {A(today), A("2026.12.25"), A("2026.12.15")},
       {"Внимание: архивы сайта a.ru с датой позже сегодняшней не учтены и не удалены: " +
            A("2026.12.25"),
        "removed " + A("2026.12.14")}},
      {"names that hold no day are no archives",
       {{A(today), 1000},
        {A("9999.99.99"), 1000},
        {A("2026.02.30"), 1000},
        {A("2026.13.01"), 1000},
        {A("0000.12.15") + "x", 1000},
        {"backup_b.ru_2026.12.15.tar.gz", 1000}},
       1,
       {A(today), A("9999.99.99"), A("2026.02.30"), A("2026.13.01"), A("0000.12.15") + "x",
        "backup_b.ru_2026.12.15.tar.gz"},
       {}},
      {"today's much smaller than the largest older one: that one stays as a reference",
       {{A(today), 47}, {A("2026.12.15"), 47}, {A("2026.12.14"), 100000}},
       1,
       {A(today), A("2026.12.14")},
       {"Внимание: сегодняшний архив сайта a.ru в 2127.7 раз меньше самого большого из "
        "прежних, поэтому сохраняется и архив " +
            A("2026.12.14") +
            " как образец. Если сайт действительно стал меньше, удалите этот архив вручную, и "
            "старые архивы снова будут удаляться как обычно",
        "removed " + A("2026.12.15")}},
      {"the reference is the newest at least half the largest, not the largest",
       {{A(today), 10}, {A("2026.12.15"), 60000}, {A("2026.12.14"), 100000}, {A("2026.12.13"), 5}},
       1,
       {A(today), A("2026.12.15")},
       {"Внимание: сегодняшний архив сайта a.ru в 10000.0 раз меньше самого большого из "
        "прежних, поэтому сохраняется и архив " +
            A("2026.12.15") +
            " как образец. Если сайт действительно стал меньше, удалите этот архив вручную, и "
            "старые архивы снова будут удаляться как обычно",
        "removed " + A("2026.12.13"), "removed " + A("2026.12.14")}},
      {"a reference among the kept ones needs no word",
       {{A(today), 10}, {A("2026.12.15"), 100000}, {A("2026.12.14"), 100000}},
       2,
       {A(today), A("2026.12.15")},
       {"removed " + A("2026.12.14")}},
      {"exactly half the largest is no shrink",
       {{A(today), 500}, {A("2026.12.15"), 1000}},
       1,
       {A(today)},
       {"removed " + A("2026.12.15")}},
      {"no archive of today: nothing goes",
       {{A("2026.12.15"), 1000}, {A("2026.12.14"), 1000}},
       1,
       {A("2026.12.15"), A("2026.12.14")},
       {}},
  };
  // Each case gets a folder of its own, so no file of one case can count as an archive in the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder folder;
    for (const auto& [name, size] : c.files) folder.Write(name, std::string(size, 'x'));
    // This call does the deleting, so it has to come before the folder is listed.
    EXPECT_EQ(Prune(folder, today, c.keep), c.told);
    EXPECT_EQ(FilesOf(folder), c.left);
  }
}

// The link bears the name of an archive older than the one removed. With 1 kept it would have to
// go if it counted as an archive, so its staying, with no word about it, shows that it was passed
// over.
TEST(ArchiveRetention, LinksAreNeitherArchivesNorFollowed) {
  const TempFolder folder, elsewhere;
  folder.Write(A("2026.12.16"), std::string(1000, 'x'));
  elsewhere.Write("victim", "keep me");
  // The target lies in another folder, where its content can be checked separately from the link.
  std::filesystem::create_symlink(elsewhere.File("victim"), folder.File(A("2026.12.14")));
  folder.Write(A("2026.12.15"), std::string(1000, 'x'));
  EXPECT_EQ(Prune(folder, "2026.12.16", 1),
            (std::vector<std::string>{"removed " + A("2026.12.15")}));
  // The listing gives the link's own name, whatever it points to.
  EXPECT_EQ(FilesOf(folder), (std::set<std::string>{A("2026.12.16"), A("2026.12.14")}));
  EXPECT_EQ(elsewhere.Read("victim"), "keep me");
}

}  // namespace
}  // namespace keepstow
