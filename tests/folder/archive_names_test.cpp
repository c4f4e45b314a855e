#include "folder/archive_names.h"

#include <gtest/gtest.h>

#include "base/win1251.h"

namespace keepstow {
namespace {

using namespace std::chrono;

TEST(ArchiveNames, DateStampAndFileName) {
  EXPECT_EQ(DateStamp(year_month_day{year(2009), month(7), day(3)}), "2009.07.03");
  EXPECT_EQ(DateStamp(year_month_day{year(987), month(12), day(31)}), "987.12.31");
  EXPECT_EQ(BackupFileName("Site.RU", "2009.07.03"), "backup_Site.RU_2009.07.03.tar.gz");
  EXPECT_EQ(BackupFileName("127.0.0.1", "2009.07.03", "second"),
            "backup_127.0.0.1_second_2009.07.03.tar.gz");
  // The list's Windows-1251 becomes the file system's encoding: a readable name.
  EXPECT_EQ(BackupFileName(Win1251FromUtf8("сайт.рф").Bytes(), "2009.07.03"),
            "backup_сайт.рф_2009.07.03.tar.gz");
  // An https address is the same site as its host, unless it names a port of its own.
  for (const char* url : {"https://Site.RU", "https://Site.RU:2083", "HTTPS://Site.RU"}) {
    EXPECT_EQ(BackupFileName(url, "2009.07.03"), "backup_Site.RU_2009.07.03.tar.gz") << url;
  }
  EXPECT_EQ(BackupFileName("https://Site.RU:8443", "2009.07.03"),
            "backup_Site.RU_8443_2009.07.03.tar.gz");
}

}  // namespace
}  // namespace keepstow
