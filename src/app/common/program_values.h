#pragma once

#include <QString>
#include <QTime>
#include <string>

class QLocale;

namespace keepstow {

// The executable's folder, with exactly one trailing separator, as the file system names it
// (never Windows-1251: the folder may be called anything).
std::string ProgramFolder();
std::string ProgramFolderOf(const QString& executableFolder);

// The caption and application title whenever no run is under way (Windows-1251 bytes).
std::string BaseTitle();
QString BaseTitleText();

// How the user's locale writes a long time.
struct TimeFormatRules {
  bool twelveHour = false;
  bool leadingZeroHour = true;
  bool designatorFirst = false;  // "AM 9:05:00" rather than "9:05:00 AM"
  QString separator = QStringLiteral(":");
  QString am = QStringLiteral("AM");
  QString pm = QStringLiteral("PM");
};

TimeFormatRules TimeFormatRulesOf(const QLocale& locale);
QString FormatLongTime(const QTime& time, const TimeFormatRules& rules);

// The local time now in the system locale's long time format. The locale's rules are read
// once and again after InvalidateLongTimeFormat (the window calls it on a locale change).
QString LongTimeText();
void InvalidateLongTimeFormat();

}  // namespace keepstow
