// "Настройки": the dialog edits keepstow.conf, refuses a place rclone cannot name, and its
// "Проверить" lists the place through the real rclone.
#include "app/window/settings_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "support/child_widget.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using testing::TempFolder;

// One dialog is saved three times over the same file, so each expected text builds on what the
// previous Save left behind.
TEST(SettingsDialog, SavesItsFieldsAndKeepsTheFilesOtherLines) {
  const TempFolder folder;
  folder.Write("keepstow.conf", "# the night\nkeep = 3\njobs = 4\n");
  SettingsDialog dialog(nullptr, folder.Path());
  auto* keep = testing::Child<QSpinBox>(dialog, "keepBox");
  auto* copyTo = testing::Child<QLineEdit>(dialog, "copyToEdit");
  auto* copyKeep = testing::Child<QSpinBox>(dialog, "copyKeepBox");
  auto* error = testing::Child<QLabel>(dialog, "settingsError");
  EXPECT_EQ(keep->value(), 3);
  EXPECT_EQ(copyTo->text(), "");

  // A plain path has no "remote:" part. Save must return false, explain itself in the label and
  // leave the file exactly as it was.
  copyTo->setText("/mnt/disk");
  EXPECT_FALSE(dialog.Save());
  EXPECT_TRUE(error->text().startsWith("Место для копий /mnt/disk должно быть"))
      << error->text().toStdString();
  EXPECT_EQ(folder.Read("keepstow.conf"), "# the night\nkeep = 3\njobs = 4\n");

  keep->setValue(14);
  copyTo->setText("cloud:sites");
  copyKeep->setValue(60);
  ASSERT_TRUE(dialog.Save());
  // A key already in the file is rewritten where it stands (keep goes from 3 to 14), the comment
  // and jobs stay, and keys new to the file go to the end.
  EXPECT_EQ(
      folder.Read("keepstow.conf"),
      "# the night\nkeep = 14\njobs = 4\ncopy-to = cloud:sites\ncopy-keep = 60\nmax-age = 2\n");

  // "все": the keep line goes, and with it the deleting.
  keep->setValue(0);
  // An empty place drops the copy-to line, while copy-keep = 60 stays in the file.
  copyTo->setText("");
  ASSERT_TRUE(dialog.Save());
  EXPECT_EQ(folder.Read("keepstow.conf"), "# the night\njobs = 4\ncopy-keep = 60\nmax-age = 2\n");
}

TEST(SettingsDialog, CheckListsThePlaceThroughRclone) {
  if (::access("/usr/bin/rclone", X_OK) != 0) GTEST_SKIP() << "rclone is not installed";
  const TempFolder folder;
  const TempFolder place;
  place.Write("one.tar.gz", "1");
  place.Write("two.tar.gz", "2");
  // rclone takes a remote's type from RCLONE_CONFIG_<NAME>_TYPE, so "settingstest:" names the
  // local disk without a config file. It must be set before the check starts rclone, which
  // inherits the environment.
  qputenv("RCLONE_CONFIG_SETTINGSTEST_TYPE", "local");
  SettingsDialog dialog(nullptr, folder.Path());
  auto* copyTo = testing::Child<QLineEdit>(dialog, "copyToEdit");
  auto* check = testing::Child<QPushButton>(dialog, "checkPlaceButton");
  auto* label = testing::Child<QLabel>(dialog, "checkPlaceLabel");

  // Expected texts are only beginnings, so that the reason following "nosuchremote:" is not
  // pinned. The 2 in the first case is the two archives written above.
  const struct {
    QString place;
    QString says;
  } cases[] = {
      {"settingstest:" + QString::fromStdString(place.Path()),
       "Доступно: settingstest:" + QString::fromStdString(place.Path()) + ", файлов там: 2"},
      {"nosuchremote:", "Недоступно: nosuchremote:: не удалось прочитать список файлов: "},
      {"/mnt/disk", "Место для копий /mnt/disk должно быть"},
  };
  for (const auto& c : cases) {
    copyTo->setText(c.place);
    QTest::mouseClick(check, Qt::LeftButton);
    // The button coming back on is the sign that the answer is in the label.
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 30000);
    EXPECT_TRUE(label->text().startsWith(c.says)) << label->text().toStdString();
  }
  qunsetenv("RCLONE_CONFIG_SETTINGSTEST_TYPE");
}

}  // namespace
}  // namespace keepstow
