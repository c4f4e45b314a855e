/*
 * Checks the values the program derives from its surroundings: its own folder as a path ending in
 * one separator, its title, and the time of day written by a locale's rules. Time is tested in two
 * steps, first with rules set by hand, then with rules read from named locales, so that a failure
 * shows which half is wrong.
 */
#include "app/common/program_values.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLocale>
#include <filesystem>

#include "sitelist/win1251.h"
#include "support/qt_text_print.h"

namespace keepstow {
namespace {

TEST(ProgramValues, FolderOfTheExecutableWithOneTrailingSeparator) {
  const std::string folder = ProgramFolder();
  // /proc/self/exe leads to the running test binary, which gives the expected folder independently
  // of ProgramFolder.
  EXPECT_EQ(folder, std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(FromWin1251(BaseTitle()),
            QStringLiteral("Автоматическое резервное копирование сайтов - Harlowen"));
}

// "é" and the Chinese characters do not exist in Windows-1251, so a detour through that encoding
// would lose them. A separator is added only where none ends the path: "/" does not become "//".
TEST(ProgramValues, AFolderNamedInAnyLanguageStaysTheFileSystemsOwnPath) {
  const std::pair<QString, const char*> cases[] = {
      {QStringLiteral("/home/u/Бэкапы"), "/home/u/Бэкапы/"},
      {QStringLiteral("/srv/café/"), "/srv/café/"},
      {QStringLiteral("/srv/备份"), "/srv/备份/"},
      {QStringLiteral("/"), "/"},
  };
  for (const auto& [executableFolder, folder] : cases) {
    EXPECT_EQ(ProgramFolderOf(executableFolder), folder);
  }
}

TEST(LongTime, FormatsByTheLocaleRules) {
  TimeFormatRules h24;
  TimeFormatRules h12;
  h12.twelveHour = true;
  h12.leadingZeroHour = false;
  // Copied after h12 is filled in, so it keeps the twelve-hour clock and the hour without a
  // leading zero.
  TimeFormatRules h12First = h12;
  h12First.designatorFirst = true;
  h12First.am = QStringLiteral("午前");
  h12First.pm = QStringLiteral("午後");
  TimeFormatRules dots = h24;
  dots.separator = QStringLiteral(".");
  dots.leadingZeroHour = false;

  // On the twelve-hour clock hour 0 is 12 AM, 12 stays 12 PM and 13 becomes 1. Only the hour can
  // lose its leading zero: 7:08:09 with dots is "7.08.09".
  const struct {
    TimeFormatRules rules;
    QTime time;
    const char* text;
  } cases[] = {
      {h24, QTime(9, 5, 7), "09:05:07"},    {h24, QTime(0, 0, 0), "00:00:00"},
      {h24, QTime(23, 59, 59), "23:59:59"}, {h12, QTime(0, 0, 1), "12:00:01 AM"},
      {h12, QTime(9, 5, 7), "9:05:07 AM"},  {h12, QTime(12, 30, 0), "12:30:00 PM"},
      {h12, QTime(21, 5, 7), "9:05:07 PM"}, {h12First, QTime(13, 0, 0), "午後 1:00:00"},
      {dots, QTime(7, 8, 9), "7.08.09"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLongTime(c.time, c.rules).toStdString(), c.text);
  }
}

TEST(LongTime, ReadsTheRulesFromALocale) {
  const struct {
    QLocale locale;
    QTime time;
    QString text;
  } cases[] = {
      {QLocale(QLocale::Russian, QLocale::Russia), QTime(9, 5, 7), QStringLiteral("09:05:07")},
      {QLocale(QLocale::English, QLocale::UnitedStates), QTime(21, 5, 7),
       QStringLiteral("9:05:07 PM")},
      {QLocale(QLocale::Finnish, QLocale::Finland), QTime(9, 5, 7), QStringLiteral("9.05.07")},
      {QLocale(QLocale::Korean, QLocale::SouthKorea), QTime(21, 5, 7),
       QStringLiteral("오후 9:05:07")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLongTime(c.time, TimeFormatRulesOf(c.locale)), c.text)
        << c.locale.name().toStdString();
  }
}

}  // namespace
}  // namespace keepstow
