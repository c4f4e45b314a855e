// keepstow-run: the daily backup run without a window, for cron jobs and systemd timers.
// It works on the sites.ini of its own folder (or of --folder) and prints the run's log to
// standard output.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/common/no_core_dump.h"
#include "app/common/program_values.h"
#include "app/common/session_bus.h"
#include "app/common/work_folder.h"
#include "app/console/console_failure_text.h"
#include "app/console/console_run_display.h"
#include "app/console/metrics_file.h"
#include "app/console/run_metrics.h"
#include "app/console/run_options.h"
#include "app/console/run_ping.h"
#include "app/console/run_settings_file.h"
#include "app/console/run_summary.h"
#include "app/console/status_run.h"
#include "app/console/terminal_text.h"
#include "app/console/verify_run.h"
#include "base/calendar_day.h"
#include "notify/notify_run_end.h"
#include "panel/control_panel_session.h"
#include "run/history_recorder.h"
#include "run/run_engine.h"
#include "run/run_events_fan_out.h"
#include "run/run_log.h"
#include "sitelist/keychain_password_store.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"
#include "status/folder_status.h"

namespace {

// The part files being received, one per job, so that an interrupted run leaves no partial
// archive. A slot's path is only read by the signal handler while `ready` says it is whole.
struct PartFileSlot {
  std::atomic<bool> ready{false};
  std::array<char, 4096> path{};
};
std::array<PartFileSlot, keepstow::kMostJobs> partFiles;
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

void StopOnSignal(int signal) {
  for (const PartFileSlot& slot : partFiles) {
    if (slot.ready) ::unlink(slot.path.data());
  }
  static constexpr char kNote[] = "\n";
  [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
  ::_exit(128 + signal);
}

void RemoveOnSignal() {
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  // SIGQUIT too: its default action would leave the part file behind (and ask for a core).
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
  // A closed output pipe (keepstow-run | head) must not kill the run half-way: the failed
  // write ends it as any failure does, the part file removed on the way out.
  ::signal(SIGPIPE, SIG_IGN);
}

void Print(const std::string& text, std::FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The console's side of a run: each job's progress line, the part file the signal handler
// removes, and the failures on standard error, each naming its site, after the site's log.
class ConsoleRunEvents : public keepstow::RunEvents {
 public:
  explicit ConsoleRunEvents(keepstow::ConsoleRunDisplay& display) : display_(display) {}

  void ArchiveStarting(const keepstow::RunSite& run, const std::string& partPath) override {
    display_.FetchStarting(run.slot, run.site.Name().Bytes());
    PartFileSlot& part = partFiles.at(static_cast<std::size_t>(run.slot));
    part.ready = false;
    std::strncpy(part.path.data(), partPath.c_str(), part.path.size() - 1);
    part.ready = true;
  }
  void BodyStarting(int slot, std::optional<std::uint64_t> length) override {
    display_.BodyStarting(slot, length);
  }
  void Received(int slot, std::size_t bytes) override {
    bytesReceived += bytes;
    display_.Received(slot, bytes);
  }
  void SiteFailed(const keepstow::RunSite& run, const std::string&,
                  const std::exception_ptr& failure) override {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      std::string printed = keepstow::ConsoleFailureText(&run.site);
      const std::lock_guard lock(mutex_);
      failedSites.push_back(keepstow::FailedSiteLine(run.site));
      failedNotices.push_back(
          {keepstow::Utf8FromWin1251(run.site.Name()), keepstow::FailureOnOneLine()});
      pendingFailures_[run.site.line] = std::move(printed);
    }
    // Nobody reads the log any more: going on would go unseen.
    if (display_.OutputLost()) throw keepstow::KeepstowError("output lost");
  }
  void RemoteCopyStarting(const keepstow::RunSite& run, const keepstow::RemoteCopy& copy) override {
    display_.CopyStarting(run.site.line,
                          "копия " + copy.fileName + " в " + keepstow::Utf8FromWin1251(copy.place));
  }
  void RemoteCopyMade(const keepstow::RunSite& run, const keepstow::RemoteCopy&,
                      const keepstow::Win1251Text&) override {
    display_.CopyEnded(run.site.line);
  }
  // A copy that could not be made fails the night, never the archive, which stays.
  void RemoteCopyFailed(const keepstow::RunSite& run, const keepstow::RemoteCopy&,
                        const keepstow::Win1251Text& failure) override {
    display_.CopyEnded(run.site.line);
    const std::string name = keepstow::Utf8FromWin1251(run.site.Name());
    const std::string text = keepstow::Utf8FromWin1251(failure);
    {
      const std::lock_guard lock(mutex_);
      failedSites.push_back("  " + name + ": " + text);
      failedNotices.push_back({name, text});
    }
    display_.EndProgress();
    Print(name + ": " + keepstow::WithTerminalLineEnds(text) + "\n", stderr);
  }
  void SiteEnded(const keepstow::RunSite& run) noexcept override {
    partFiles.at(static_cast<std::size_t>(run.slot)).ready = false;
    display_.JobEnded(run.slot);
    std::string printed;
    {
      const std::lock_guard lock(mutex_);
      const auto pending = pendingFailures_.find(run.site.line);
      if (pending == pendingFailures_.end()) return;
      printed = std::move(pending->second);
      pendingFailures_.erase(pending);
    }
    display_.EndProgress();
    std::fwrite(printed.data(), 1, printed.size(), stderr);
  }

  std::atomic<std::uint64_t> bytesReceived{0};
  std::vector<std::string> failedSites;  // for the summary, in the order the sites failed
  std::vector<keepstow::RunEndNotice::FailedSite> failedNotices;  // the same, for the notice

 private:
  keepstow::ConsoleRunDisplay& display_;
  std::mutex mutex_;
  std::map<int, std::string> pendingFailures_;
};

// The folder has no site to run: said already, as a setup's fault.
struct NothingToRun {};

// The folder's sites after the run, for the notice and the metrics; none when the folder
// cannot be read at all: the run has said why.
std::optional<keepstow::FolderStatus> FolderStateAfterRun(
    const std::string& folder, int staleDays, const std::optional<std::string>& copyPlace) {
  try {
    return keepstow::ReadFolderStatus(folder, keepstow::LocalToday(), staleDays, copyPlace);
  } catch (...) {
    return std::nullopt;
  }
}

// What the notice says of the folder's sites after the run: the stale ones, or why nobody can
// vouch for them.
void AddFolderState(keepstow::RunEndNotice& notice,
                    const std::optional<keepstow::FolderStatus>& status) {
  if (!status) return;
  notice.staleSites = keepstow::StaleSiteNames(*status);
  notice.unknownState = status->cannotVouch;
}

// A warning about the ping or the metrics: said, and the run ends as it would have.
void Warn(const std::optional<std::string>& warning) {
  if (warning) Print(*warning + "\n", stderr);
}

// The folder the run works on, as a native path ending with a separator; empty when the
// folder named on the command line is no folder.
std::string RunFolder(const keepstow::RunOptions& options) {
  if (!options.Folder) return keepstow::ChooseWorkFolder().path;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(*options.Folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) return {};
  std::string path = folder.lexically_normal().string();
  if (!path.ends_with('/')) path += '/';
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keepstow;
  KeepMemoryPrivate();
  RunOptions options;
  try {
    options = ParseRunOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::fputs(UsageErrorText(e.what()).c_str(), stderr);
    return 2;
  }
  if (options.Help || options.Version) {
    std::fputs(options.Help ? RunUsage() : RunVersion().c_str(), stdout);
    return 0;
  }

  // Before Qt's D-Bus starts: a cron job's environment names no session bus.
  FindSessionBus();
  // The credential store and the locale need an application object, not a window.
  QCoreApplication application(argc, argv);
  if (options.Verify) return VerifyRun(options, RunFolder(options));
  // The folder's settings file, then the command line again, whose options win.
  if (const std::string folder = RunFolder(options); !folder.empty()) {
    try {
      std::vector<std::string> arguments = SettingsArguments(folder, options);
      arguments.insert(arguments.end(), argv + 1, argv + argc);
      options = ParseRunOptions(arguments);
    } catch (const UsageError& e) {
      std::fputs(UsageErrorText(e.what()).c_str(), stderr);
      return 2;
    }
  }
  if (options.Status) {
    const std::string folder = RunFolder(options);
    if (folder.empty()) {
      std::fputs(UsageErrorText(NoFolderText(*options.Folder)).c_str(), stderr);
      return 2;
    }
    return StatusRun(options, folder);
  }
  const std::string folder = RunFolder(options);
  if (folder.empty()) {
    Print(UsageErrorText(NoFolderText(*options.Folder)), stderr);
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  const auto startedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (options.PingUrl) Warn(SendPing(*options.PingUrl, PingKind::Start, {}));
  RunEndNotice notice;
  notice.staleDays = options.MaxAgeDays;
  bool failed = false;
  std::optional<RunTally> ranTally;
  std::string summary;  // what the ping's service is told of the run
  SiteOutcomes outcomes;
  // The display outlives the attempt so that a failure can clear its progress line first.
  std::optional<ConsoleRunDisplay> display;
  try {
    // A scheduled run with nothing to do is a fault of its setup, not a success.
    if (const std::optional<Win1251Text> nothing = NothingToRunMessage(folder)) {
      Print(WithTerminalLineEnds(Utf8FromWin1251(*nothing)) + "\n", stderr);
      notice.runFailure = Utf8FromWin1251(*nothing);
      summary = *notice.runFailure + "\n";
      throw NothingToRun();
    }
    const int jobs = options.Jobs.value_or(1);
    display.emplace(options.Quiet, jobs, options.LimitRate);
    KeychainPasswordStore store;
    RunLog log([&](const std::string& line) { display->AppendLog(line); },
               [] { return ToWin1251ForDisplay(LongTimeText()); },
               RunLog::Options{.sitesAsBlocks = jobs > 1, .failureLines = false});
    ConsoleRunEvents console(*display);
    HistoryRecorder history(folder, "keepstow-run",
                            [&log](const Win1251Text& warning) { log.Warning(warning); });
    RunEventsFanOut events{&log, &history, &outcomes, &console};

    RunPlan plan;
    plan.folder = folder;
    plan.jobs = jobs;
    plan.keepGoing = options.KeepGoing;
    plan.keep = options.Keep;
    plan.passwordCommand = options.PasswordCommand;
    if (options.CopyTo) plan.copyTo = CopyTarget{options.Rclone, *options.CopyTo};
    plan.copyKeep = options.CopyKeep.value_or(options.Keep);
    plan.retries = options.Retries;
    plan.retryDelay = options.RetryDelay;
    // One limit for the whole run: every job's session reads against it.
    const auto rateLimit =
        options.LimitRate ? std::make_shared<DownloadRateLimit>(*options.LimitRate) : nullptr;
    const SessionFactory newSession = [&](std::stop_token stop) {
      SessionSettings settings;
      settings.rateLimit = rateLimit;
      settings.siteTimeLimit = options.SiteTimeLimit;
      settings.stop = std::move(stop);
      return std::make_unique<ControlPanelSession>(settings);
    };
    RemoveOnSignal();

    const RunTally tally = RunBackupsAnsweringStore(plan, newSession, store, events);
    ranTally = tally;
    display->EndProgress();
    failed = tally.Failed > 0 || tally.CopiesFailed > 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    summary = RunSummary(tally, console.failedSites, console.bytesReceived, seconds);
    // A log nobody reads gets no summary either; a quiet run that had nothing to say, none.
    if ((failed || !options.Quiet || display->WarningShown()) && !display->OutputLost()) {
      Print(summary, stdout);
      std::fflush(stdout);
    }
    notice.failed = console.failedNotices;
    notice.saved = tally.Saved;
    notice.alreadyThere = tally.AlreadySaved;
    notice.warningShown = display->WarningShown();
    failed = failed || display->OutputLost();
  } catch (const NothingToRun&) {
    failed = true;
  } catch (...) {
    if (display) display->EndProgress();
    // Failures of a site are printed where they happen; this one concerns the whole run, and
    // the notice tells of it too.
    summary = ConsoleFailureText(nullptr);
    Print(summary, stderr);
    notice.runFailure = FailureOnOneLine();
    if (display) notice.warningShown = display->WarningShown();
    failed = true;
  }
  const std::optional<FolderStatus> status =
      FolderStateAfterRun(folder, notice.staleDays, CopyPlaceOf(options));
  if (options.MetricsFile) {
    RunMetrics metrics;
    metrics.start = startedAt;
    metrics.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    metrics.succeeded = !failed && ranTally && ranTally->Completed();
    metrics.tally = ranTally.value_or(RunTally{});
    metrics.sites = outcomes.Sites(status, folder);
    Warn(WriteMetricsFile(*options.MetricsFile, MetricsText(metrics)));
  }
  if (options.PingUrl) {
    Warn(SendPing(*options.PingUrl, failed ? PingKind::Failure : PingKind::Success, summary));
  }
  AddFolderState(notice, status);
  Warn(NotifyRunEnd(notice, options.NotifyCommand));
  return failed ? 1 : 0;
}
