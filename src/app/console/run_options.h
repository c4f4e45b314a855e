#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/common/setting_values.h"
#include "status/site_status_report.h"

namespace keepstow {

// What keepstow-run is asked to do on its command line.
struct RunOptions;
// The copy place the options name (UTF-8, as messages show it), if any.
std::optional<std::string> CopyPlaceOf(const RunOptions& options);

// What keepstow-run is asked to do on its command line.
struct RunOptions {
  bool Help = false;
  bool Version = false;
  std::optional<std::string> Folder;  // as given; the program's folder when absent
  bool KeepGoing = false;
  bool Quiet = false;
  int Keep = 0;  // 0: every archive is kept
  // --verify [FILE]...: check the archives (the given ones, else the folder's) instead of a run.
  bool Verify = false;
  std::vector<std::string> VerifyFiles;
  std::optional<int> Jobs;  // as given: a run fetches one site at a time,
                            // --verify checks one archive per processor
  // --site-time-limit HOURS (decimals allowed): the most one site's backup may take.
  std::chrono::milliseconds SiteTimeLimit = std::chrono::hours(12);
  // --retries N, --retry-delay SECONDS: a site whose failure may pass by itself is tried again.
  int Retries = kDefaultRetries;
  std::chrono::seconds RetryDelay{kDefaultRetryDelay};
  // --password-command CMD: asked for each password that the list's column does not hold.
  std::optional<std::string> PasswordCommand;
  // --status [--json] [--max-age DAYS]: how each site's backups stand, instead of a run.
  bool Status = false;
  bool Json = false;
  int MaxAgeDays = kDefaultMaxAgeDays;
  // --copy-to REMOTE:PATH: each archive copied there too, through rclone (--rclone PROGRAM).
  std::optional<std::string> CopyTo;
  std::string Rclone = "rclone";
  std::optional<int> CopyKeep;  // --copy-keep N: copies kept per site there; else --keep's N
  // --notify-command CMD: told at the end of a run with a failure, a warning or a stale site.
  std::optional<std::string> NotifyCommand;
  // --ping-url URL: a monitoring service told of the run's start and end (see run_ping.h).
  std::optional<std::string> PingUrl;
  // --metrics-file PATH: how the run went, for node_exporter's textfile collector.
  std::optional<std::string> MetricsFile;
  // --limit-rate RATE: the most bytes a second that all downloads of the run read together.
  std::optional<std::uint64_t> LimitRate;
};

// A command line the program cannot follow; the message names what is wrong (UTF-8).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options after the program's name. Accepts "--keep N" and "--keep=N" alike.
RunOptions ParseRunOptions(const std::vector<std::string>& arguments);

// The --help text: every option and what it does.
const char* RunUsage();

// The --version text: "keepstow-run 1.1.0" and a line end.
std::string RunVersion();

// What a command line the program cannot follow prints on standard error: what is wrong, on
// one line, and the line that points to the help.
std::string UsageErrorText(const std::string& what);

// What is wrong with a --folder that names no folder.
std::string NoFolderText(const std::string& folder);

}  // namespace keepstow
