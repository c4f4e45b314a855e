/*
 * Writes the log to standard output and redraws progress lines on standard error beneath it. Calls
 * about slots and copies change the shared state under mutex_; some of them then call DrawLocked,
 * which limits how often the screen changes. linesShown_ records how many rows the last drawing
 * left, so that the next drawing or erasing clears just those. AppendLog takes the progress lines
 * off before it writes, and a later drawing puts them back below.
 */
#include "app/console/console_run_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "app/common/progress_text.h"
#include "app/console/console_progress.h"
#include "app/console/terminal_text.h"
#include "base/errors.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// One column short of the terminal's width, so that a line never wraps.
int TerminalWidth() {
  winsize size{};
  // Without a usable width, 80 columns are assumed, less the one kept free.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return 79;
  return size.ws_col - 1;
}

void WriteToTerminal(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Progress goes to standard error, so that stream decides whether it is drawn, even when the log
// is piped elsewhere. Valid slots run from 0 to jobs - 1; at() throws for others.
ConsoleRunDisplay::ConsoleRunDisplay(bool quiet, int jobs, std::optional<std::uint64_t> rateLimit)
    : quiet_(quiet),
      rateLimit_(rateLimit),
      onTerminal_(!quiet && ::isatty(STDERR_FILENO) == 1),
      slots_(static_cast<std::size_t>(jobs)) {}

bool IsWarningLine(std::string_view line) {
  // After the time and ":  ", as the run writes its lines.
  static const std::string warning = Win1251FromUtf8("Внимание: ").Bytes();
  // A time such as 12:30:05 has no colon followed by two spaces, so the search finds the separator
  // after it; 3 is that separator's length.
  const std::size_t text = line.find(":  ");
  return text != std::string_view::npos && line.substr(text + 3).starts_with(warning);
}

void ConsoleRunDisplay::AppendLog(const std::string& line) {
  // EndProgress locks mutex_, which is not recursive, so AppendLog must not be called with it
  // held.
  EndProgress();
  if (IsWarningLine(line)) {
    warningShown_ = true;
  } else if (quiet_) {
    return;
  }
  const std::string text = WithTerminalLineEnds(Utf8FromWin1251(line)) + "\n";
  // Nobody reads the log any more (a closed pipe): end the run rather than go on unseen.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::clearerr(stdout);
    outputLost_ = true;
    throw KeepstowError(Win1251FromUtf8(
        "keepstow-run: журнал не удаётся записать в стандартный вывод, запуск остановлен"));
  }
}

void ConsoleRunDisplay::FetchStarting(int slot, const std::string& URL) {
  const std::lock_guard lock(mutex_);
  Slot& s = slots_.at(static_cast<std::size_t>(slot));
  s.active = true;
  s.site = Utf8FromWin1251(URL);
  s.received = 0;
  s.length.reset();
  s.started = Clock::now();
  // A default time point makes the next DrawLocked due at once instead of up to 200 ms later.
  lastDrawn_ = Clock::time_point();
}

void ConsoleRunDisplay::BodyStarting(int slot, std::optional<std::uint64_t> length) {
  const std::lock_guard lock(mutex_);
  Slot& s = slots_.at(static_cast<std::size_t>(slot));
  s.received = 0;
  s.length = length;
  // Restarting the clock keeps the wait for the body out of the average speed.
  s.started = Clock::now();
}

void ConsoleRunDisplay::Received(int slot, std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  slots_.at(static_cast<std::size_t>(slot)).received += bytes;
  DrawLocked(Clock::now());
}

void ConsoleRunDisplay::JobEnded(int slot) {
  const std::lock_guard lock(mutex_);
  // The slot's row stays on the screen until the next drawing or EndProgress.
  slots_.at(static_cast<std::size_t>(slot)).active = false;
}

void ConsoleRunDisplay::CopyStarting(int key, const std::string& text) {
  const std::lock_guard lock(mutex_);
  copies_[key] = {text, Clock::now()};
  lastDrawn_ = Clock::time_point();
  DrawLocked(Clock::now());
}

void ConsoleRunDisplay::CopyEnded(int key) {
  const std::lock_guard lock(mutex_);
  copies_.erase(key);
  lastDrawn_ = Clock::time_point();
  DrawLocked(Clock::now());
}

void ConsoleRunDisplay::EndProgress() {
  const std::lock_guard lock(mutex_);
  EraseLocked();
}

// The caller holds mutex_. No timer calls this, so a copy's waiting time moves on when some other
// event draws.
void ConsoleRunDisplay::DrawLocked(Clock::time_point now) {
  if (!onTerminal_ || now - lastDrawn_ < kRedrawEvery) return;
  lastDrawn_ = now;
  const int width = TerminalWidth();
  std::vector<std::string> lines;
  for (const Slot& slot : slots_) {
    if (!slot.active) continue;
    const double seconds = std::chrono::duration<double>(now - slot.started).count();
    lines.push_back(
        ProgressLineText(slot.site, slot.received, slot.length, seconds, width, rateLimit_));
  }
  for (const auto& [key, copy] : copies_) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - copy.second);
    lines.push_back(CutTo(copy.first + ": " + WaitText(seconds), width));
  }
  // With no lines left but some still on the screen, the redraw goes ahead to clear them.
  if (lines.empty() && linesShown_ == 0) return;
  WriteToTerminal(ProgressRedraw(linesShown_, lines));
  linesShown_ = static_cast<int>(lines.size());
}

void ConsoleRunDisplay::EraseLocked() {
  // Returning early keeps escape codes out of standard error when nothing was drawn, as when it is
  // not a terminal.
  if (linesShown_ == 0) return;
  WriteToTerminal(ProgressRedraw(linesShown_, {}));
  linesShown_ = 0;
  // The next drawing is due at once, wherever the log has got to.
  lastDrawn_ = Clock::time_point();
}

}  // namespace keepstow
