// keepstow-run: the daily backup run without a window, for cron jobs and systemd timers.
// It works on the sites.ini of its own folder (or of --folder) and prints the run's log to
// standard output.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/console_failure_text.h"
#include "app/console_run_display.h"
#include "app/program_values.h"
#include "app/run_options.h"
#include "app/run_summary.h"
#include "app/work_folder.h"
#include "backup/control_panel_session.h"
#include "backup/unattended_run.h"
#include "sitelist/keychain_password_store.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace {

// The part file being received, so that an interrupted run leaves no partial archive.
std::array<char, 4096> partPath{};

void StopOnSignal(int signal) {
  if (partPath[0] != '\0') ::unlink(partPath.data());
  static constexpr char kNote[] = "\n";
  [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
  ::_exit(128 + signal);
}

void RemoveOnSignal() {
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // A closed output pipe (keepstow-run | head) must not kill the run half-way: the failed
  // write ends it as any failure does, the part file removed on the way out.
  ::signal(SIGPIPE, SIG_IGN);
}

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

void PrintLine(FILE* stream, const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keepstow;
  RunOptions options;
  try {
    options = ParseRunOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "keepstow-run: %s\n\n%s", e.what(), RunUsage());
    return 2;
  }
  if (options.Help) {
    std::fputs(RunUsage(), stdout);
    return 0;
  }

  // The credential store and the locale need an application object, not a window.
  QCoreApplication application(argc, argv);
  const auto started = std::chrono::steady_clock::now();
  // The display outlives the attempt so that a failure can clear its progress line first.
  std::optional<ConsoleRunDisplay> display;
  std::uint64_t bytesReceived = 0;
  try {
    const std::string folder = RunFolder(options);
    if (folder.empty()) {
      std::fprintf(stderr, "keepstow-run: %s is no folder\n", options.Folder->c_str());
      return 2;
    }
    if (!FileExists(SiteListPath(folder))) {
      if (!options.Quiet) {
        std::fprintf(stderr,
                     "keepstow-run: no site list in %s: add sites in the Keepstow window first\n",
                     SiteListPath(folder).c_str());
      }
      return 0;
    }

    display.emplace(folder, options.Quiet);
    ControlPanelSession session;
    session.OnWork = [&](std::size_t bytes) {
      bytesReceived += bytes;
      display->Received(bytes);
    };
    KeychainPasswordStore store;

    RunContext context;
    context.ProgramFolder = folder;
    context.BaseTitle = BaseTitle();
    context.LongTimeText = [] { return ToWin1251ForDisplay(LongTimeText()); };
    context.Today = LocalToday;
    context.FetchStarting = [&](const std::string& URL, const std::string& part) {
      display->FetchStarting(URL);
      std::strncpy(partPath.data(), part.c_str(), partPath.size() - 1);
    };
    // Told while the failure is being handled: printed at once, naming the site.
    context.SiteFailed = [&](const std::string& URL) {
      display->EndProgress();
      partPath[0] = '\0';
      PrintFailure(URL);
    };
    UnattendedOptions runOptions;
    runOptions.KeepGoing = options.KeepGoing;
    runOptions.Keep = options.Keep;
    runOptions.MustStop = [&] { return display->OutputLost(); };
    RemoveOnSignal();

    const RunTally tally = UnattendedRun(*display, session, store, context, runOptions);
    display->EndProgress();
    const bool failed = tally.Failed > 0;
    // A log nobody reads gets no summary either.
    if ((failed || !options.Quiet) && !display->OutputLost()) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      PrintLine(stdout, RunSummaryLine(tally, bytesReceived, seconds));
    }
    return failed ? 1 : 0;
  } catch (...) {
    if (display) display->EndProgress();
    partPath[0] = '\0';
    // Failures of a site are printed where they happen; this one concerns the whole run.
    PrintFailure(std::nullopt);
    return 1;
  }
}
