/*
 * Shows a backup run on a console. AppendLog writes log lines to standard output, while Received
 * redraws a single progress line on standard error. FetchStarting resets the counters that
 * Received adds to, so it has to come first for each site. AppendLog calls EndProgress before
 * printing, so log text never lands on a leftover progress line.
 */
#include "app/console_run_display.h"

#include <unistd.h>

#include <cstdio>

#include "base/errors.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / (1024.0 * 1024.0));
  return text;
}
}  // namespace

// A quiet display counts as having no terminal, so the one onTerminal_ test in Received covers
// both cases.
ConsoleRunDisplay::ConsoleRunDisplay(std::string programFolder, bool quiet)
    : programFolder_(std::move(programFolder)),
      quiet_(quiet),
      onTerminal_(!quiet && ::isatty(STDERR_FILENO) == 1) {}

int ConsoleRunDisplay::ListedSiteCount() {
  // What the window's list would show: one entry per readable line.
  int count = 0;
  ReadSiteListEntries(programFolder_, [&](const std::string&) { ++count; });
  return count;
}

void ConsoleRunDisplay::AppendLog(const std::string& line) {
  EndProgress();
  if (quiet_) return;
  const std::string text = Utf8FromWin1251(line) + "\n";
  // Nobody reads the log any more (a closed pipe): end the run rather than go on unseen.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::clearerr(stdout);
    // Set before the throw, so that OutputLost already answers true while the exception travels
    // up.
    outputLost_ = true;
    throw KeepstowError(
        "keepstow-run: the log cannot be written to standard output, the run stops");
  }
}

void ConsoleRunDisplay::FetchStarting(const std::string& URL) {
  site_ = Utf8FromWin1251(URL);
  received_ = 0;
  started_ = Clock::now();
  // Back to the clock's epoch, so a new site's first bytes need not wait out the interval since
  // the previous site's last draw.
  lastDrawn_ = Clock::time_point();
}

void ConsoleRunDisplay::Received(std::size_t bytes) {
  received_ += bytes;
  if (!onTerminal_) return;
  const Clock::time_point now = Clock::now();
  if (now - lastDrawn_ < kRedrawEvery) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const std::string rate =
      seconds > 0 ? Megabytes(static_cast<double>(received_) / seconds) + " MiB/s" : "";
  // Return and erase without a newline make each draw overwrite the last; 3 MiB after 2 s reads
  // "3.0 MiB, 1.5 MiB/s".
  const std::string text = "\r\x1b[K" + site_ + ": " + Megabytes(static_cast<double>(received_)) +
                           " MiB, " + rate;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  progressShown_ = true;
}

void ConsoleRunDisplay::EndProgress() {
  if (!progressShown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  progressShown_ = false;
}

}  // namespace keepstow
