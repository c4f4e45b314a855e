// keepstow-run: the daily backup run without a window, for cron jobs and systemd timers.
// It works on the sites.ini of its own folder and prints the run's log to standard output.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "app/console_failure_text.h"
#include "app/console_run_display.h"
#include "app/program_values.h"
#include "backup/backup_run.h"
#include "backup/control_panel_session.h"
#include "sitelist/keychain_password_store.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace {

constexpr const char* kUsage =
    "Usage: keepstow-run [--help]\n"
    "\n"
    "Downloads today's backup archive of every site listed in sites.ini, in the folder\n"
    "of this program, skipping the sites already saved today. The log of the run goes to\n"
    "standard output; a failure is printed to standard error and ends the run with\n"
    "exit status 1.\n";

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

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "keepstow-run: unknown argument '%s'\n\n%s", argv[i], kUsage);
    return 2;
  }

  // The credential store and the locale need an application object, not a window.
  QCoreApplication application(argc, argv);
  using namespace keepstow;
  // The display outlives the attempt so that a failure can clear its progress line first.
  std::optional<ConsoleRunDisplay> display;
  std::optional<std::string> failedSite;
  try {
    const std::string folder = ProgramFolder();
    if (!FileExists(SiteListPath(folder))) {
      std::fprintf(stderr,
                   "keepstow-run: no site list in %s: add sites in the Keepstow window first\n",
                   SiteListPath(folder).c_str());
      return 0;
    }

    display.emplace(folder);
    ControlPanelSession session;
    session.OnWork = [&](std::size_t bytes) { display->Received(bytes); };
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
    context.SiteFailed = [&](const std::string& URL) { failedSite = URL; };
    RemoveOnSignal();

    BackupRun(*display, session, store, context);
    display->EndProgress();
    return 0;
  } catch (...) {
    if (display) display->EndProgress();
    partPath[0] = '\0';
    PrintFailure(failedSite);
    return 1;
  }
}
