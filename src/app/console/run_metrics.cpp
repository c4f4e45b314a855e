/*
 * Turns the events of one run and the status of the archive folder into gauges in the Prometheus
 * text format. SiteOutcomes records what happened to each site under its mutex, keyed by the
 * site's line in the list. Sites then joins that record with the status, which adds the newest
 * good copy and the sites that had no event. MetricsText lays the gathered numbers out as text and
 * reads nothing from the disk.
 */
#include "app/console/run_metrics.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "base/win1251.h"

namespace keepstow {

namespace {

// A label value as the text format wants it: backslash, double quote and line end escaped.
std::string LabelValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Goes before the samples of its name, once for each name. The help text is not escaped, so it
// must hold no backslash or line end.
void Family(std::string& text, const std::string& name, const std::string& help) {
  text += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

std::string SiteLabel(const SiteMetrics& site) {
  return "site=\"" + LabelValue(site.name) + "\"";
}

// These words are label values that queries match on, and MetricsText spells the same four again
// for the totals, so change both together.
const char* OutcomeName(SiteOutcome outcome) {
  switch (outcome) {
    case SiteOutcome::Saved: return "saved";
    case SiteOutcome::AlreadyThere: return "already_there";
    case SiteOutcome::Failed: return "failed";
    case SiteOutcome::NotReached: break;
  }
  return "not_started";
}

// When the file was last written; the start of the day its name carries when the file cannot
// be looked at any more (removed since the status was read).
std::chrono::sys_seconds WrittenAt(const std::string& folder, const ArchiveCopy& copy) {
  struct stat info {};
  // Nothing is put between folder and file name, so folder must end in a slash. For a symbolic
  // link the time is the link's own.
  if (::fstatat(AT_FDCWD, (folder + copy.fileName).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::chrono::sys_seconds(std::chrono::seconds(info.st_mtime));
  }
  return copy.day;
}

}  // namespace

std::string MetricsText(const RunMetrics& metrics) {
  std::string text;
  // With no sites this still writes the HELP and TYPE lines, just no samples.
  const auto perSite = [&](const std::string& name, const std::string& help, auto value) {
    Family(text, name, help);
    for (const SiteMetrics& site : metrics.sites) {
      text += name + "{" + SiteLabel(site) + "} " + std::to_string(value(site)) + "\n";
    }
  };
  perSite("keepstow_site_last_good_archive_timestamp_seconds",
          "When the newest good archive of the site was written (0: none).",
          [](const SiteMetrics& site) {
            return site.lastGoodWritten ? site.lastGoodWritten->time_since_epoch().count() : 0;
          });
  perSite("keepstow_site_last_good_archive_size_bytes",
          "Size of the newest good archive of the site (0: none).",
          [](const SiteMetrics& site) { return site.lastGoodSize; });
  const std::string outcome = "keepstow_site_last_run_outcome";
  Family(text, outcome,
         "How the last run ended for the site: 1 for its outcome, 0 for the others.");
  for (const SiteMetrics& site : metrics.sites) {
    // Four samples a site, exactly one of them 1: a failed site gives saved 0, already_there 0,
    // failed 1, not_started 0. A series thus drops to 0 when the outcome changes instead of
    // vanishing.
    for (const SiteOutcome each : {SiteOutcome::Saved, SiteOutcome::AlreadyThere,
                                   SiteOutcome::Failed, SiteOutcome::NotReached}) {
      text += outcome + "{" + SiteLabel(site) + ",outcome=\"" + OutcomeName(each) + "\"} " +
              (each == site.outcome ? "1" : "0") + "\n";
    }
  }
  perSite("keepstow_site_last_run_tries",
          "Tries the last run made at the site (0: found in place or not reached).",
          [](const SiteMetrics& site) { return site.tries; });

  Family(text, "keepstow_run_start_timestamp_seconds", "When the last run started.");
  text += "keepstow_run_start_timestamp_seconds " +
          std::to_string(metrics.start.time_since_epoch().count()) + "\n";
  Family(text, "keepstow_run_duration_seconds", "How long the last run took.");
  char seconds[32];
  // Three decimals, so 83.25 is written as 83.250.
  std::snprintf(seconds, sizeof seconds, "%.3f", metrics.seconds);
  text += "keepstow_run_duration_seconds " + std::string(seconds) + "\n";
  Family(text, "keepstow_run_success",
         "1 when the last run went through its list with no site failed, else 0.");
  text += "keepstow_run_success " + std::string(metrics.succeeded ? "1" : "0") + "\n";
  Family(text, "keepstow_run_listed_sites", "Sites in the list of the last run.");
  text += "keepstow_run_listed_sites " + std::to_string(metrics.tally.Listed) + "\n";
  Family(text, "keepstow_run_sites", "Sites of the last run by outcome.");
  // These totals come from the run's tally, not from counting metrics.sites.
  const RunTally& tally = metrics.tally;
  for (const auto& [name, count] :
       {std::pair{"saved", tally.Saved}, std::pair{"already_there", tally.AlreadySaved},
        std::pair{"failed", tally.Failed}, std::pair{"not_started", tally.NeverStarted}}) {
    text +=
        "keepstow_run_sites{outcome=\"" + std::string(name) + "\"} " + std::to_string(count) + "\n";
  }
  return text;
}

void SiteOutcomes::SiteSkipped(const RunSite& run, const SiteArchive&) {
  Set(run, SiteOutcome::AlreadyThere);
}

void SiteOutcomes::SiteSaved(const RunSite& run, const SiteArchive&) {
  Set(run, SiteOutcome::Saved);
}

void SiteOutcomes::SiteFailed(const RunSite& run, const std::string&, const std::exception_ptr&) {
  Set(run, SiteOutcome::Failed);
}

// A later event for the same line overwrites the earlier one, so the last outcome stands.
void SiteOutcomes::Set(const RunSite& run, SiteOutcome outcome) {
  const std::lock_guard lock(mutex_);
  SiteMetrics& site = byLine_[run.site.line];
  site.name = Utf8FromWin1251(run.site.Name());
  site.outcome = outcome;
  // A site found in place was not fetched.
  site.tries = outcome == SiteOutcome::AlreadyThere ? 0 : run.tryNumber;
}

std::vector<SiteMetrics> SiteOutcomes::Sites(const std::optional<FolderStatus>& status,
                                             const std::string& folder) const {
  std::map<int, SiteMetrics> sites;
  {
    // The lock covers only the copy, so events need not wait while the files are looked at below.
    const std::lock_guard lock(mutex_);
    sites = byLine_;
  }
  if (status) {
    for (const SiteReport& report : status->sites) {
      // A site without an event gets a new entry here, whose defaults mean not reached and 0
      // tries.
      SiteMetrics& site = sites[report.site.line];
      site.name = Utf8FromWin1251(report.site.Name());
      if (report.newestGood) {
        site.lastGoodWritten = WrittenAt(folder, *report.newestGood);
        site.lastGoodSize = report.newestGood->size;
      }
    }
  }
  std::vector<SiteMetrics> listed;
  // The map is ordered by line, so the sites come out in the order of the list.
  for (auto& [line, site] : sites) listed.push_back(std::move(site));
  return listed;
}

}  // namespace keepstow
