#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "backup/run_display.h"

namespace keepstow {

// The backup run on a console: log lines to standard output as UTF-8, and on a terminal a
// live progress line on standard error that the next log line replaces.
class ConsoleRunDisplay : public RunDisplay {
 public:
  // quiet: no log lines and no progress line, for a job that has nothing to say.
  ConsoleRunDisplay(std::string programFolder, bool quiet = false);

  int ListedSiteCount() override;
  void ClearLog() override {}
  void AppendLog(const std::string& line) override;
  void SetTitle(const std::string&) override {}
  void SetCommandsEnabled(bool) override {}
  void PumpEvents() override {}

  void FetchStarting(const std::string& URL);
  void Received(std::size_t bytes);
  // Clears the progress line, if one shows.
  void EndProgress();
  // True once a log line could not be written (a closed pipe).
  bool OutputLost() const { return outputLost_; }

 private:
  using Clock = std::chrono::steady_clock;

  std::string programFolder_;
  bool progressShown_ = false;
  bool quiet_ = false;
  bool onTerminal_ = false;
  bool outputLost_ = false;
  std::string site_;
  std::uint64_t received_ = 0;
  Clock::time_point started_;
  Clock::time_point lastDrawn_;
};

}  // namespace keepstow
