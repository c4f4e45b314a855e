#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backup/run_display.h"
#include "panel/control_panel_session.h"
#include "sitelist/password_store.h"

namespace keepstow {

// What a run needs of the program around it; tests inject their own clock.
struct RunContext {
  std::string ProgramFolder;                  // native path, ends with a separator
  std::string BaseTitle;                      // Windows-1251
  std::function<std::string()> LongTimeText;  // Windows-1251
  std::function<std::chrono::year_month_day()> Today;
  // Told which site's archive is about to come and the part file that receives it; the
  // console shows progress with it and removes the part file if it is interrupted.
  std::function<void(const std::string& URL, const std::string& partPath)> FetchStarting;
  // Told which site a failure belongs to, just before the failure leaves the run, so that a
  // console can name the site in front of a bare system message.
  std::function<void(const std::string& URL)> SiteFailed;
  // A command that gives the password of a site whose list line holds none, asked instead of
  // the password store (see PasswordFromCommand); for runs without a desktop.
  std::optional<std::string> PasswordCommand;
};

// The local date now; what a run uses unless a test injects another clock.
std::chrono::year_month_day LocalToday();

std::string DateStamp(std::chrono::year_month_day date);
// "backup_" + address + "_" + date + ".tar.gz", the address in the file system's encoding;
// with a login (a site that shares its address with another line of the list),
// "backup_" + address + "_" + login + "_" + date + ".tar.gz".
std::string BackupFileName(const std::string& URL, const std::string& dateStamp,
                           const std::string& login = {});
// What comes before the date in those names.
std::string ArchiveNamePrefix(const std::string& URL, const std::string& login = {});
std::string ProgressTitle(int n, int N, const std::string& baseTitle);

// Fetches today's archive of every site of sites.ini that has none yet. On failure the files
// it had open are closed, a partial archive is removed, and the error propagates with the
// title and commands left as they were, so that the caller can show it under the failing
// site's title first and then call EndFailedRun.
// Each site is fetched on a session made for it alone: no cookie, connection or TLS session
// of one site ever serves another.
using SessionFactory = std::function<std::unique_ptr<ControlPanelSession>()>;

void BackupRun(RunDisplay& display, const SessionFactory& newSession, SitePasswordStore& store,
               const RunContext& context);

// Back to idle after a failed run: commands enabled, title BaseTitle.
void EndFailedRun(RunDisplay& display, const RunContext& context);

}  // namespace keepstow
