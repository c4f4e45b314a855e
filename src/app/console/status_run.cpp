/*
 * Reports how the backups of a folder's sites stand, without making any. StatusRun reads the
 * folder's status once, sends warnings to standard error and the report to standard output, then
 * works out the exit status. StatusLines and StatusJson only build text from that same status, so
 * the two forms agree on which sites are stale or failed last time.
 */
#include "app/console/status_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <exception>

#include "app/common/progress_text.h"
#include "app/console/console_failure_text.h"
#include "app/console/terminal_text.h"
#include "base/calendar_day.h"
#include "history/history_time.h"
#include "run/run_engine.h"
#include "sitelist/win1251.h"
#include "status/site_status_text.h"

namespace keepstow {

namespace {

// How the site is named on its line: the address, and the login when the address is listed
// more than once.
std::string SiteName(const SiteReport& site) {
  // The conversion has to come first: VisibleName looks for UTF-8 control sequences, and in
  // windows-1251 the byte 0xC2 is a letter.
  return VisibleName(Utf8FromWin1251(site.site.Name()));
}

// Puts one site on one line, its parts joined by "; ". A stale site with no archive and no copy
// place begins "! name: копии нет"; the two-character mark keeps the names aligned.
std::string SiteLine(const SiteReport& site, const std::optional<std::string>& copyPlace) {
  std::string line = site.stale ? "! " : "  ";
  line += SiteName(site) + ": ";
  if (site.newestGood) {
    line += "последняя копия " + DateText(site.newestGood->day) + " (" + DaysAgoText(site.ageDays) +
            "), " + SizeText(site.newestGood->size);
  } else {
    line += "копии нет";
  }
  // An unchecked archive is told beside the good one and never takes its place, so a line can say
  // "копии нет" and still name an unchecked archive.
  if (site.newestUnchecked) {
    line += "; копия " + DateText(site.newestUnchecked->day) + " не проверена";
  }
  if (copyPlace) {
    line += "; в " + VisibleName(*copyPlace) + " ";
    line += site.newestRemote ? "копия " + DateText(site.newestRemote->day) + " (" +
                                    DaysAgoText(site.remoteAgeDays) + ")"
                              : "копии нет";
  }
  // The failures may carry line ends from elsewhere; VisibleName turns those into "?", which keeps
  // the site on its one line.
  if (const std::string failures = FailuresText(site); !failures.empty()) {
    line += "; " + VisibleName(failures);
  }
  return line + "\n";
}

// "не старше 1 дня", "не старше 2 дней".
std::string NotOlderThan(int days) {
  // The genitive has two forms here: 1, 21 and 101 take "дня", while 2, 5, 11 and 111 take "дней".
  // The second test is what keeps 11 and 111 out of the first group.
  const bool one = days % 10 == 1 && days % 100 != 11;
  return "не старше " + std::to_string(days) + (one ? " дня" : " дней");
}

QString JsonText(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Flushing after each text keeps warnings and report in the order they were written when both
// streams lead to the same place.
void Print(const std::string& text, std::FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

// The counts are taken over all the sites, also those that quiet leaves out of the lines, so the
// summary's numbers do not depend on quiet.
std::string StatusLines(const FolderStatus& status, int maxAgeDays, bool quiet,
                        const std::optional<std::string>& copyPlace) {
  std::string text;
  int stale = 0, failed = 0;
  for (const SiteReport& site : status.sites) {
    if (!quiet || site.NeedsAttention()) text += SiteLine(site, copyPlace);
    stale += site.stale ? 1 : 0;
    failed += site.FailedLastTime() ? 1 : 0;
  }
  // Quiet, as a cron job's mail wants it: nothing at all while every site is fine.
  if (quiet && stale == 0 && failed == 0) return text;
  return text + "Итого: сайтов " + std::to_string(status.sites.size()) + "; нет копии " +
         NotOlderThan(maxAgeDays) + " у " + std::to_string(stale) +
         " (отмечены «!»); ошибка в последнем запуске у " + std::to_string(failed) + "\n";
}

// Keeps the keys steady for programs that read it: what is unknown is written as null instead of
// being dropped. The exception is the pair of remote keys, present only when a copy place is set.
std::string StatusJson(const FolderStatus& status, std::chrono::sys_days today, int maxAgeDays,
                       const std::optional<std::string>& copyPlace) {
  QJsonArray sites;
  int stale = 0, failed = 0;
  for (const SiteReport& site : status.sites) {
    QJsonObject entry;
    entry["address"] = JsonText(Utf8FromWin1251(site.site.record.address));
    entry["login"] = JsonText(Utf8FromWin1251(site.site.record.login));
    if (site.newestGood) {
      // Sizes are stored as double, which holds whole numbers exactly up to 2^53, about 9 million
      // gigabytes. An empty checksum becomes null, so a reader need not treat "" as a special
      // value.
      entry["newest_good"] = QJsonObject{
          {"archive", JsonText(site.newestGood->fileName)},
          {"date", JsonText(history::DayText(site.newestGood->day))},
          {"age_days", site.ageDays},
          {"size", static_cast<double>(site.newestGood->size)},
          {"sha256", site.newestGood->sha256Hex.empty()
                         ? QJsonValue(QJsonValue::Null)
                         : QJsonValue(JsonText(site.newestGood->sha256Hex))},
      };
    } else {
      entry["newest_good"] = QJsonValue::Null;
    }
    if (site.newestUnchecked) {
      entry["newest_unchecked"] = QJsonObject{
          {"archive", JsonText(site.newestUnchecked->fileName)},
          {"date", JsonText(history::DayText(site.newestUnchecked->day))},
          {"size", static_cast<double>(site.newestUnchecked->size)},
      };
    } else {
      entry["newest_unchecked"] = QJsonValue::Null;
    }
    if (copyPlace) {
      // Since the key is absent without a copy place, null here means that a place is set but no
      // copy of this site is known there.
      entry["remote_copy"] = site.newestRemote
                                 ? QJsonValue(QJsonObject{
                                       {"place", JsonText(*copyPlace)},
                                       {"archive", JsonText(site.newestRemote->fileName)},
                                       {"date", JsonText(history::DayText(site.newestRemote->day))},
                                       {"age_days", site.remoteAgeDays},
                                   })
                                 : QJsonValue(QJsonValue::Null);
      entry["remote_stale"] = site.remoteStale;
    }
    entry["stale"] = site.stale;
    entry["failed_in_row"] = site.failedInRow;
    entry["last_failure"] =
        site.lastFailure.empty() ? QJsonValue(QJsonValue::Null) : JsonText(site.lastFailure);
    sites.append(entry);
    stale += site.stale ? 1 : 0;
    failed += site.FailedLastTime() ? 1 : 0;
  }
  QJsonObject root{
      {"today", JsonText(history::DayText(today))},
      {"max_age_days", maxAgeDays},
      {"sites", sites},
      {"summary", QJsonObject{{"sites", static_cast<int>(status.sites.size())},
                              {"stale", stale},
                              {"failed_last_run", failed}}},
  };
  // Null is the ordinary case; a text here goes with exit status 1 in StatusRun.
  root["cannot_vouch"] =
      status.cannotVouch ? QJsonValue(JsonText(*status.cannotVouch)) : QJsonValue(QJsonValue::Null);
  root["skipped_history_entries"] = status.skippedEntries;
  const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
  return std::string(json.constData(), static_cast<std::size_t>(json.size()));
}

int StatusRun(const RunOptions& options, const std::string& folder) {
  try {
    // The day is taken once and handed on, so the ages and the JSON's "today" agree even if
    // midnight passes during the work.
    const std::chrono::sys_days today = LocalToday();
    const std::optional<std::string> copyPlace = CopyPlaceOf(options);
    const FolderStatus status = ReadFolderStatus(folder, today, options.MaxAgeDays, copyPlace);
    // Warnings go to standard error so that standard output holds nothing but the report, and
    // --json can be piped straight into a parser.
    if (status.skippedEntries > 0) {
      Print(
          "keepstow-run: Внимание: записей истории запусков, которые не удалось прочитать и "
          "пришлось пропустить: " +
              std::to_string(status.skippedEntries) + "\n",
          stderr);
    }
    // Said where a monitor sees it, and the status is not taken as good.
    if (status.cannotVouch) {
      Print("keepstow-run: Состояние копий не подтверждено: " + VisibleName(*status.cannotVouch) +
                "\n",
            stderr);
    }
    // The report is printed before the exit status is decided, so it is there to read even when
    // the result is 1.
    Print(options.Json ? StatusJson(status, today, options.MaxAgeDays, copyPlace)
                       : StatusLines(status, options.MaxAgeDays, options.Quiet, copyPlace),
          stdout);
    // Nothing listed is a fault of the setup, as it is for a run.
    if (status.sites.empty()) {
      // The message is optional, but the status is 1 either way: an empty list would otherwise
      // pass the loop below and count as success.
      if (const auto nothing = NothingToRunMessage(folder)) {
        Print(WithTerminalLineEnds(Utf8FromWin1251(*nothing)) + "\n", stderr);
      }
      return 1;
    }
    if (status.cannotVouch) return 1;
    // One stale site is enough for 1. A failure in the last run does not by itself change the
    // status while the site is not stale.
    for (const SiteReport& site : status.sites) {
      if (site.stale) return 1;
    }
    return 0;
  } catch (...) {
    Print(ConsoleFailureText(nullptr), stderr);
    return 1;
  }
}

}  // namespace keepstow
