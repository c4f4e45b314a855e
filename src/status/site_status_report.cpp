/*
 * Judges one site's backups by joining three sources: the folder's snapshot, the run history and
 * the ".sha256" files. Copies are walked from the newest day back until one is good, then the run
 * of recent failures is counted, and last comes the newest copy in the copy place, if there is
 * one. The helpers fill one SiteReport in turn and read the site from it, so its site must be set
 * first. The history pointer may be null.
 */
#include "status/site_status_report.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/win1251.h"
#include "integrity/checksum_file.h"
#include "status/copy_judgement.h"

namespace keepstow {

namespace {

// The digest the archive's own ".sha256" holds, when it holds one for this name.
std::string ChecksumBeside(const std::string& folder, const std::string& fileName) {
  std::ifstream file(folder + fileName + std::string(kChecksumSuffix), std::ios::binary);
  std::string text;
  // A checksum file is one short line; anything long is not one.
  text.resize(512);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reading a shorter file sets the stream's fail state, but gcount still tells how many bytes
  // came; the rest of the 512 is padding to drop. A file that did not open leaves an empty text.
  text.resize(static_cast<std::size_t>(file.gcount()));
  const std::optional<ChecksumEntry> entry = ParseChecksumFile(text);
  return entry && entry->fileName == fileName ? entry->hex : std::string();
}

// The site's archives, newest first, in both forms of its name.
std::vector<std::pair<std::string, FolderFile>> CopiesOf(const ListedSite& site,
                                                         const FolderArchives& archives) {
  std::vector<std::pair<std::string, FolderFile>> copies = archives.WithStem(site.archives->stem);
  // With equal stems a second lookup would list each file twice.
  if (site.archives->loginStem != site.archives->stem) {
    std::vector<std::pair<std::string, FolderFile>> more =
        archives.WithStem(site.archives->loginStem);
    std::move(more.begin(), more.end(), std::back_inserter(copies));
  }
  // Each lookup is ordered by name within its own stem, so the joined list must be sorted by day.
  // Copies of the same day come in no promised order.
  std::sort(copies.begin(), copies.end(), [&](const auto& a, const auto& b) {
    return *site.archives->DayOf(a.first) > *site.archives->DayOf(b.first);
  });
  return copies;
}

// Stops at the first good copy, so an unchecked one is reported only if the walk meets it earlier.
// With the 15th unchecked, the 14th good and the 13th unchecked, the report names the 15th and the
// 14th, and the 13th is never looked at.
void FindNewestGood(SiteReport& report, const std::string& folder, const FolderArchives& archives,
                    history::HistoryReader* history, std::chrono::sys_days today) {
  const ListedSite& site = report.site;
  for (const auto& [name, file] : CopiesOf(site, archives)) {
    const std::chrono::sys_days day = *site.archives->DayOf(name);
    const std::vector<history::SiteRun> runs =
        history ? history->RunsNaming(name) : std::vector<history::SiteRun>{};
    const CopyJudgement judgement = JudgeCopy(site, day, file, runs, today);
    ArchiveCopy copy{day, name, file.size, {}};
    if (judgement == CopyJudgement::Good) {
      for (const history::SiteRun& run : runs) {
        // The entries come newest first, and the first digest found is kept. An entry with another
        // size describes other contents under the same name, so its digest would not belong to
        // this file.
        if (copy.sha256Hex.empty() && run.size == file.size && SameAccount(run, site)) {
          copy.sha256Hex = run.sha256Hex;
        }
      }
      if (copy.sha256Hex.empty() && file.checksumBeside) {
        copy.sha256Hex = ChecksumBeside(folder, name);
      }
      report.newestGood = std::move(copy);
      return;
    }
    // Empty files, another account's archives and those named for a coming day are passed over
    // without a trace in the report.
    if (!report.newestUnchecked &&
        (judgement == CopyJudgement::Unchecked || judgement == CopyJudgement::WrittenEarlier)) {
      report.newestUnchecked = std::move(copy);
    }
  }
}

void CountFailures(SiteReport& report, history::HistoryReader& history) {
  // The history is asked by UTF-8 address and login, while the list holds them in Windows-1251.
  const history::SiteKey key{Utf8FromWin1251(report.site.record.address),
                             Utf8FromWin1251(report.site.record.login)};
  history.ForEachRunOf(key, [&](const history::SiteRun& run) {
    if (run.outcome != history::Outcome::kFailed) return false;
    // The walk goes from the newest run back, so only the first failure met leaves its message.
    // Any outcome other than a failure ends the row.
    if (report.failedInRow++ == 0) report.lastFailure = run.message;
    return true;
  });
}

// A copy whose archive carries a later day than today was made under a clock that ran ahead:
// it vouches for nothing.
void FindNewestRemote(SiteReport& report, history::HistoryReader& history, const std::string& place,
                      std::chrono::sys_days today) {
  const history::SiteKey key{Utf8FromWin1251(report.site.record.address),
                             Utf8FromWin1251(report.site.record.login)};
  const std::optional<std::string> name = history.NewestCopyOf(key, place);
  if (!name) return;
  const std::optional<std::chrono::sys_days> day = report.site.archives->DayOf(*name);
  if (!day || *day > today) return;
  // The history gives only the name of the remote copy: the day is read from that name, and the
  // size stays 0 because nothing here knows it.
  report.newestRemote = ArchiveCopy{*day, *name, 0, {}};
  report.remoteAgeDays = static_cast<int>((today - *day).count());
}

}  // namespace

SiteReport ReportSite(const ListedSite& site, const std::string& folder,
                      const FolderArchives& archives, history::HistoryReader* history,
                      std::chrono::sys_days today, int maxAgeDays,
                      const std::optional<std::string>& copyPlace) {
  SiteReport report;
  report.site = site;
  if (site.archives) FindNewestGood(report, folder, archives, history, today);
  if (history) CountFailures(report, *history);
  if (report.newestGood)
    report.ageDays = static_cast<int>((today - report.newestGood->day).count());
  report.stale = IsStale(report.newestGood ? std::optional(report.newestGood->day) : std::nullopt,
                         today, maxAgeDays);
  if (copyPlace && site.archives) {
    // Only the history knows of remote copies, so without one newestRemote stays empty and the
    // site counts as stale there.
    if (history) FindNewestRemote(report, *history, *copyPlace, today);
    report.remoteStale =
        IsStale(report.newestRemote ? std::optional(report.newestRemote->day) : std::nullopt, today,
                maxAgeDays);
    report.stale = report.stale || report.remoteStale;
  }
  return report;
}

}  // namespace keepstow
