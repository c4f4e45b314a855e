/*
 * Supplies the program's folder, its base title and the current time in the locale's long form.
 * For the time, a short locale pattern is reduced once to a few rules, which are cached under a
 * mutex and then applied to each time. Invalidating the cache makes the next call read the system
 * locale again.
 */
#include "app/common/program_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <mutex>
#include <optional>

#include "sitelist/native_path.h"
#include "sitelist/win1251.h"

namespace keepstow {

std::string ProgramFolderOf(const QString& executableFolder) {
  QString folder = QDir::toNativeSeparators(executableFolder);
  const QChar separator = QDir::separator();
  // A root folder such as "/" already ends in a separator and must not get a second.
  if (!folder.endsWith(separator)) folder += separator;
  return NativePath(folder);
}

std::string ProgramFolder() {
  return ProgramFolderOf(QCoreApplication::applicationDirPath());
}

QString BaseTitleText() {
  return QStringLiteral("Автоматическое резервное копирование сайтов - Harlowen");
}

std::string BaseTitle() {
  return ToWin1251(BaseTitleText()).Bytes();
}

TimeFormatRules TimeFormatRulesOf(const QLocale& locale) {
  // The short format says all we need (hour, separator, designator); the long one may spell
  // the units out ("h시 m분 s초") and carries a time zone.
  TimeFormatRules rules;
  const QString pattern = locale.timeFormat(QLocale::ShortFormat);
  const qsizetype hour = pattern.indexOf(QRegularExpression(QStringLiteral("[hH]")));
  // Without an hour letter the pattern tells nothing, so the struct's defaults stand: 24 hours,
  // leading zero, ":".
  if (hour < 0) return rules;

  const QChar hourLetter = pattern[hour];
  const bool doubled = hour + 1 < pattern.size() && pattern[hour + 1] == hourLetter;
  rules.leadingZeroHour = doubled;

  const qsizetype designator = pattern.indexOf(QRegularExpression(QStringLiteral("[aA]")));
  // Both signs are needed: a designator beside "H" still means a 24-hour clock. "h:mm AP" gives
  // twelve hours with the designator last, "AP h:mm" with it first.
  rules.twelveHour = designator >= 0 && hourLetter == QLatin1Char('h');
  if (rules.twelveHour) rules.designatorFirst = designator < hour;

  const qsizetype afterHour = hour + (doubled ? 2 : 1);
  const qsizetype minute = pattern.indexOf(QLatin1Char('m'), afterHour);
  // The separator is what stands between hour and minute: "HH 'h' mm" yields " h " once the quotes
  // are gone. With no minute letter, or one right after the hour, ":" stays.
  if (minute > afterHour) {
    QString separator = pattern.mid(afterHour, minute - afterHour);
    separator.remove(QLatin1Char('\''));
    if (!separator.isEmpty()) rules.separator = separator;
  }
  rules.am = locale.amText();
  rules.pm = locale.pmText();
  return rules;
}

QString FormatLongTime(const QTime& time, const TimeFormatRules& rules) {
  int hour = time.hour();
  if (rules.twelveHour) {
    // Midnight and noon both become 12, and 13 becomes 1.
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  const QString hours = rules.leadingZeroHour
                            ? QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'))
                            : QString::number(hour);
  const QString clock =
      hours + rules.separator + QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) +
      rules.separator + QStringLiteral("%1").arg(time.second(), 2, 10, QLatin1Char('0'));
  if (!rules.twelveHour) return clock;
  // Decided by the original hour, since the reduced one no longer tells morning from afternoon.
  const QString designator = time.hour() < 12 ? rules.am : rules.pm;
  return rules.designatorFirst ? designator + QLatin1Char(' ') + clock
                               : clock + QLatin1Char(' ') + designator;
}

namespace {
std::mutex formatMutex;
std::optional<TimeFormatRules> cachedRules;
}  // namespace

QString LongTimeText() {
  TimeFormatRules rules;
  {
    // The rules are copied under the lock, so formatting runs outside it and a concurrent
    // invalidation cannot change them midway.
    const std::lock_guard lock(formatMutex);
    if (!cachedRules) cachedRules = TimeFormatRulesOf(QLocale::system());
    rules = *cachedRules;
  }
  return FormatLongTime(QTime::currentTime(), rules);
}

void InvalidateLongTimeFormat() {
  const std::lock_guard lock(formatMutex);
  cachedRules.reset();
}

}  // namespace keepstow
