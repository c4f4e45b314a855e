/*
 * Checks that paths and file names reach the file system in readable UTF-8, while text for
 * messages passes through Windows-1251 and loses the letters it lacks.
 */
#include "sitelist/native_path.h"

#include <gtest/gtest.h>

#include "sitelist/win1251.h"

namespace keepstow {
namespace {

TEST(NativePath, PathsKeepTheFileSystemsEncodingAndShowInMessages) {
  const struct {
    QString path;
    const char* native;
    const char* shownUtf8;  // the message's Windows-1251, read back as UTF-8
  } cases[] = {
      {QStringLiteral("/home/u/Бэкапы/"), "/home/u/Бэкапы/", "/home/u/Бэкапы/"},
      {QStringLiteral("/srv/café/"), "/srv/café/", "/srv/caf?/"},
      {QStringLiteral("/srv/备份/"), "/srv/备份/", "/srv/\?\?/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NativePath(c.path), c.native);
    // Each lost character becomes one `?`, however many UTF-8 bytes it took: `é` gives one, `备份`
    // two.
    EXPECT_EQ(Utf8FromWin1251(PathForDisplay(c.native).Bytes()), c.shownUtf8);
  }
}

TEST(NativePath, AFileNameFromListTextIsReadableInTheFolder) {
  EXPECT_EQ(NativeFileName(Win1251FromUtf8("backup_сайт.рф_Ёё").Bytes()), "backup_сайт.рф_Ёё");
  EXPECT_EQ(NativeFileName("site.ru"), "site.ru");
}

}  // namespace
}  // namespace keepstow
