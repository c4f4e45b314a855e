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
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/console_failure_text.h"
#include "app/console_run_display.h"
#include "app/no_core_dump.h"
#include "app/program_values.h"
#include "app/run_options.h"
#include "app/run_summary.h"
#include "app/session_bus.h"
#include "app/terminal_text.h"
#include "app/verify_run.h"
#include "app/work_folder.h"
#include "backup/site_backup.h"
#include "backup/unattended_run.h"
#include "panel/control_panel_session.h"
#include "sitelist/keychain_password_store.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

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

// The console's side of each job: a session whose bytes are counted and shown, and the part
// file the signal handler removes.
class ConsoleJobs : public keepstow::JobEnvironment {
 public:
  ConsoleJobs(keepstow::ConsoleRunDisplay& display, std::chrono::milliseconds siteTimeLimit)
      : display_(display), siteTimeLimit_(siteTimeLimit) {}

  std::unique_ptr<keepstow::ControlPanelSession> NewSession(int slot) override {
    keepstow::SessionSettings settings;
    settings.siteTimeLimit = siteTimeLimit_;
    auto session = std::make_unique<keepstow::ControlPanelSession>(settings);
    session->OnWork = [this, slot](std::size_t bytes) {
      bytesReceived += bytes;
      display_.Received(slot, bytes);
    };
    session->OnBodyStart = [this, slot](std::optional<std::uint64_t> length) {
      display_.BodyStarting(slot, length);
    };
    return session;
  }
  void FetchStarting(int slot, const std::string& URL, const std::string& partPath) override {
    display_.FetchStarting(slot, URL);
    PartFileSlot& part = partFiles.at(static_cast<std::size_t>(slot));
    part.ready = false;
    std::strncpy(part.path.data(), partPath.c_str(), part.path.size() - 1);
    part.ready = true;
  }
  void JobEnded(int slot) override {
    partFiles.at(static_cast<std::size_t>(slot)).ready = false;
    display_.JobEnded(slot);
  }
  void Tick() override { display_.DrawProgress(); }

  std::atomic<std::uint64_t> bytesReceived{0};

 private:
  keepstow::ConsoleRunDisplay& display_;
  std::chrono::milliseconds siteTimeLimit_;
};

// Prints the failure being handled, naming the site it happened on, if any.
void PrintFailure(const std::optional<std::string>& failedSite) {
  const std::string text = keepstow::ConsoleFailureText(failedSite);
  std::fwrite(text.data(), 1, text.size(), stderr);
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
  const auto started = std::chrono::steady_clock::now();
  // The display outlives the attempt so that a failure can clear its progress line first.
  std::optional<ConsoleRunDisplay> display;
  try {
    const std::string folder = RunFolder(options);
    if (folder.empty()) {
      std::fputs(UsageErrorText(NoFolderText(*options.Folder)).c_str(), stderr);
      return 2;
    }
    // A scheduled run with nothing to do is a fault of its setup, not a success.
    if (const std::optional<std::string> nothing = NothingToRunMessage(folder)) {
      const std::string text = WithTerminalLineEnds(Utf8FromWin1251(*nothing)) + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
      return 1;
    }

    display.emplace(folder, options.Quiet, options.Jobs.value_or(1));
    ConsoleJobs jobs(*display, options.SiteTimeLimit);
    KeychainPasswordStore store;

    RunContext context;
    context.ProgramFolder = folder;
    context.BaseTitle = BaseTitle();
    context.LongTimeText = [] { return ToWin1251ForDisplay(LongTimeText()); };
    context.Today = LocalToday;
    context.PasswordCommand = options.PasswordCommand;
    // Told while the failure is being handled: printed at once, naming the site, and kept
    // for the summary.
    std::vector<std::string> failedSites;
    context.SiteFailed = [&](const std::string& URL) {
      display->EndProgress();
      failedSites.push_back(FailedSiteLine(URL));
      PrintFailure(URL);
    };
    UnattendedOptions runOptions;
    runOptions.KeepGoing = options.KeepGoing;
    runOptions.Keep = options.Keep;
    runOptions.Jobs = options.Jobs.value_or(1);
    runOptions.MustStop = [&] { return display->OutputLost(); };
    RemoveOnSignal();

    const RunTally tally = UnattendedRun(*display, jobs, store, context, runOptions);
    display->EndProgress();
    const bool failed = tally.Failed > 0;
    // A log nobody reads gets no summary either; a quiet run that had nothing to say, none.
    if ((failed || !options.Quiet || display->WarningShown()) && !display->OutputLost()) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const std::string summary = RunSummary(tally, failedSites, jobs.bytesReceived, seconds);
      std::fwrite(summary.data(), 1, summary.size(), stdout);
      std::fflush(stdout);
    }
    return failed ? 1 : 0;
  } catch (...) {
    if (display) display->EndProgress();
    // Failures of a site are printed where they happen; this one concerns the whole run.
    PrintFailure(std::nullopt);
    return 1;
  }
}
