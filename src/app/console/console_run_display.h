#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keepstow {

// Whether a log line (Windows-1251) is a warning: its text after the time and ":  " begins
// with "Внимание: ". Such lines are shown even to a quiet run.
bool IsWarningLine(std::string_view line);

// The backup run on a console: log lines to standard output as UTF-8, and on a terminal a
// live progress line on standard error for each archive under way, below the log.
class ConsoleRunDisplay {
 public:
  // quiet: no progress lines and no log lines but warnings, for a job that has nothing to
  // say unless something needs a look.
  // jobs: how many archives may arrive at once, each in its own slot.
  // rateLimit: the run's limit in bytes a second, shown on each progress line.
  ConsoleRunDisplay(bool quiet = false, int jobs = 1,
                    std::optional<std::uint64_t> rateLimit = std::nullopt);

  // A line of the run's log (Windows-1251). Raises when standard output cannot be written.
  void AppendLog(const std::string& line);

  // Any thread may tell of its slot's archive; the lines are redrawn as the bytes come, a few
  // times a second at most.
  void FetchStarting(int slot, const std::string& URL);
  // The archive's body begins: its amount and rate count from here, as in the window, with the
  // length the panel announced, if any.
  void BodyStarting(int slot, std::optional<std::uint64_t> length);
  void Received(int slot, std::size_t bytes);
  void JobEnded(int slot);
  // A copy to the second place under way, on a line of its own below the downloads (key: the
  // site's line in the list; text: what is copied where, UTF-8).
  void CopyStarting(int key, const std::string& text);
  void CopyEnded(int key);
  // Clears the progress lines, if any show.
  void EndProgress();
  // True once a log line could not be written (a closed pipe).
  bool OutputLost() const { return outputLost_; }
  // True once a warning line ("Внимание: ...") has been shown.
  bool WarningShown() const { return warningShown_; }

 private:
  using Clock = std::chrono::steady_clock;

  struct Slot {
    bool active = false;
    std::string site;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> length;
    Clock::time_point started;
  };

  void DrawLocked(Clock::time_point now);
  void EraseLocked();

  bool quiet_ = false;
  std::optional<std::uint64_t> rateLimit_;
  bool onTerminal_ = false;
  bool outputLost_ = false;
  bool warningShown_ = false;
  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::map<int, std::pair<std::string, Clock::time_point>> copies_;
  int linesShown_ = 0;
  Clock::time_point lastDrawn_;
};

}  // namespace keepstow
