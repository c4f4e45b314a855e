/*
 * Checks the warning given when a site's archive of today is much smaller than its previous one.
 * The first test pins how the ratio is rounded and printed. The second writes today's archive of
 * 1000 bytes beside older files, lists the site's archives from the folder and compares the
 * warning byte for byte in Windows-1251, or expects none.
 */
#include "folder/shrink_warning.h"

#include <gtest/gtest.h>

#include "folder/archive_names.h"
#include "sitelist/win1251.h"
#include "support/listed_sites.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::TempFolder;

// The rows lie close to the rounding border on both sides: 2049 / 1000 is 2.049 and gives 2.0,
// 2051 / 1000 is 2.051 and gives 2.1. The last row, 5 TiB against 3 bytes, needs more than 32 bits
// and still keeps its exact decimal.
TEST(ShrinkWarning, TimesSmallerHasOneDecimalRoundedToTheNearest) {
  const struct {
    unsigned long long previous, now;
    const char* text;
  } cases[] = {{25, 10, "2.5"},     {2049, 1000, "2.0"}, {2051, 1000, "2.1"},
               {1049, 100, "10.5"}, {1044, 100, "10.4"}, {5ull << 40, 3, "1832519379626.7"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TimesSmaller(c.previous, c.now), c.text) << c.previous << " / " << c.now;
  }
}

// The border is strict: 2000 bytes against today's 1000 is no warning, 2001 is one, although its
// ratio of 2.001 is printed as 2.0. Only the newest earlier date is compared, so 1500 bytes on
// 12.01 silences the 100000 of 01.01.
TEST(ShrinkWarning, ComparesWithTheSitesNewestArchiveOfAnEarlierDate) {
  const std::string today = "2026.12.16";
  const std::string warning = " в 3.0 раз меньше предыдущего";
  const struct {
    const char* what;
    std::string site;
    std::vector<std::pair<std::string, std::size_t>> files;  // beside today's 1000 bytes
    std::string says;                                        // empty: no warning
  } cases[] = {
      {"no earlier archive", "a.ru", {}, ""},
      {"exactly half as large", "a.ru", {{"backup_a.ru_2026.12.15.tar.gz", 2000}}, ""},
      {"just under half",
       "a.ru",
       {{"backup_a.ru_2026.12.15.tar.gz", 2001}},
       " в 2.0 раз меньше предыдущего"},
      {"the newest earlier one counts, not the largest",
       "a.ru",
       {{"backup_a.ru_2026.01.01.tar.gz", 100000}, {"backup_a.ru_2026.12.01.tar.gz", 3000}},
       warning},
      {"the newest earlier one is not much larger",
       "a.ru",
       {{"backup_a.ru_2026.01.01.tar.gz", 100000}, {"backup_a.ru_2026.12.01.tar.gz", 1500}},
       ""},
      {"a later date and other files do not count",
       "a.ru",
       {{"backup_a.ru_2027.01.01.tar.gz", 100000},
        {"backup_b.ru_2026.12.15.tar.gz", 100000},
        {"backup_a.ru_2026.12.15.tar.gz.sha256", 100000},
        {"backup_a.ru_latest.tar.gz", 100000}},
       ""},
      {"an https address names its archives by its host",
       "https://a.ru",
       {{"backup_a.ru_2026.12.15.tar.gz", 3000}},
       warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder folder;
    const std::string name = BackupFileName(c.site, today);
    folder.Write(name, std::string(1000, 'n'));
    for (const auto& [file, size] : c.files) folder.Write(file, std::string(size, 'o'));
    const ListedSite site = testing::ListedSites({{c.site, "u"}}).front();
    // The name tells which of the listed archives is today's, and so which dates are earlier.
    const std::optional<Win1251Text> shown =
        ShrinkWarning(site.Name(), SiteArchives(folder.Path(), *site.archives), name);
    if (c.says.empty()) {
      // The text after the check is evaluated only when the check fails, that is when there is a
      // warning to show.
      EXPECT_FALSE(shown) << shown->Bytes();
    } else {
      EXPECT_EQ(shown ? shown->Bytes() : "none", Win1251FromUtf8("Внимание: архив сайта ").Bytes() +
                                                     c.site + Win1251FromUtf8(c.says).Bytes());
    }
  }
}

}  // namespace
}  // namespace keepstow
