/*
 * Decides whether a run's end is worth telling and turns its counts and lists into Russian text.
 * The title names only the first trouble its chain of tests meets: a failed run before failed
 * sites, stale sites and warnings. The body can list them together. Two helpers pick the noun's
 * ending, one for each grammatical case.
 */
#include "notify/run_end_notice.h"

namespace keepstow {

namespace {

// "сайт", "сайта" or "сайтов" after a count, in the nominative-accusative ("сохранить 2 сайта").
std::string SitesAfter(std::size_t count) {
  // The last two digits are tested first, since 11 to 14 take "сайтов" whatever their last digit:
  // 21 gives "21 сайт", 22 "22 сайта", but 112 "112 сайтов".
  const std::size_t tens = count % 100;
  const std::size_t ones = count % 10;
  if (tens >= 11 && tens <= 14) return std::to_string(count) + " сайтов";
  if (ones == 1) return std::to_string(count) + " сайт";
  if (ones >= 2 && ones <= 4) return std::to_string(count) + " сайта";
  return std::to_string(count) + " сайтов";
}

// The genitive after "у" ("у 1 сайта", "у 3 сайтов").
std::string OfSites(std::size_t count) {
  // 1, 21 and 101 take the singular; 11 and 111 do not.
  const bool one = count % 10 == 1 && count % 100 != 11;
  return std::to_string(count) + (one ? " сайта" : " сайтов");
}

std::string MoreText(std::size_t more) {
  return "и ещё " + std::to_string(more);
}

}  // namespace

bool SomethingWrong(const RunEndNotice& notice) {
  return !notice.failed.empty() || notice.runFailure || notice.warningShown ||
         !notice.staleSites.empty() || notice.unknownState;
}

NoticeText NoticeTextOf(const RunEndNotice& notice, std::size_t mostNames) {
  NoticeText text;
  if (notice.runFailure) {
    text.summary = "Резервное копирование не выполнено";
  } else if (!notice.failed.empty()) {
    text.summary = "Не удалось сохранить " + SitesAfter(notice.failed.size());
  } else if (!notice.staleSites.empty()) {
    text.summary = "Нет свежей резервной копии у " + OfSites(notice.staleSites.size());
  } else if (notice.warningShown) {
    text.summary = "В журнале есть предупреждения";
  } else {
    text.summary = "Все резервные копии на месте";
  }

  if (notice.runFailure) text.body = "Ошибка запуска: " + *notice.runFailure + "\n";
  text.body += "Сохранено " + std::to_string(notice.saved) + ", уже были " +
               std::to_string(notice.alreadyThere) + ", с ошибкой " +
               std::to_string(notice.failed.size()) + "\n";
  for (std::size_t i = 0; i < notice.failed.size(); ++i) {
    // Reached only while a site is still unnamed, so the number is never 0: with 5 failed and
    // mostNames 3, three get a line and the fourth line says "и ещё 2".
    if (i == mostNames) {
      text.body += "Не удалось: " + MoreText(notice.failed.size() - i) + "\n";
      break;
    }
    const RunEndNotice::FailedSite& site = notice.failed[i];
    text.body += "Не удалось: " + site.name + ": " + site.message + "\n";
  }
  if (!notice.staleSites.empty()) {
    text.body += "Нет свежего архива (за " + std::to_string(notice.staleDays) + " дн.): ";
    for (std::size_t i = 0; i < notice.staleSites.size(); ++i) {
      // No comma goes before the remainder: 5 stale sites with mostNames 2 read "a, b и ещё 3".
      if (i == mostNames) {
        text.body += " " + MoreText(notice.staleSites.size() - i);
        break;
      }
      text.body += (i > 0 ? ", " : "") + notice.staleSites[i];
    }
    text.body += "\n";
  }
  if (notice.unknownState)
    text.body += "Состояние копий неизвестно: " + *notice.unknownState + "\n";
  if (notice.warningShown) text.body += "В журнале запуска есть предупреждения\n";
  return text;
}

}  // namespace keepstow
