#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "panel/control_panel_session.h"
#include "run/run_engine.h"
#include "run/store_relay.h"
#include "sitelist/password_store.h"

namespace keepstow {

// The archive under way, as the window's progress line shows it.
struct ArchiveProgress {
  std::string site;  // Windows-1251
  // Counted by the run as the bytes come, read by the window whenever it draws the line. None
  // while the panel is still packing it: requested, no byte yet.
  std::shared_ptr<const std::atomic<std::uint64_t>> received;
  std::optional<std::uint64_t> length;            // as the panel announced it
  std::chrono::steady_clock::time_point started;  // when its body began, or it was requested
};

// A site the run could not back up, as the user knows it, and why.
struct FailedSite {
  Win1251Text name;
  std::string message;  // Windows-1251
};

// What the window shows of a run; every call is made on the window's own thread.
struct WindowRunView {
  std::function<void(int N)> started;                    // the run has begun, N sites listed
  std::function<void(int n)> siteStarted;                // the n-th site's turn begins
  std::function<void(const std::string& line)> logLine;  // Windows-1251
  std::function<void(int n, int N)> siteConnecting;
  std::function<void(const std::optional<ArchiveProgress>& archive)> progress;  // none: idle
  // The run is over. runFailure: a failure of the whole run (the folder, the list), if any.
  std::function<void(const RunTally& tally, const std::vector<FailedSite>& failures,
                     std::exception_ptr runFailure)>
      finished;
};

// The window's run: the engine on a thread of its own, so that the window answers, ticks and
// can be closed while the network waits. Its events reach the window through queued calls;
// the password store is asked on the window's thread, as the keyring client requires, through
// a StoreRelay whose questions are answered by calls queued to the window.
class WindowRun {
 public:
  // window: the object on whose thread every view call and store question is made.
  WindowRun(QObject* window, RunPlan plan, SessionSettings session, SitePasswordStore& store,
            std::function<Win1251Text()> timeText, WindowRunView view);
  // Asks the run to stop and waits for its thread.
  ~WindowRun();
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

  // Breaks the run off: no further site starts, the one under way ends, its part file gone.
  void RequestStop() { stop_.request_stop(); }

 private:
  class Events;

  void Run();

  QObject* window_;
  RunPlan plan_;
  SessionSettings session_;
  WindowRunView view_;
  std::stop_source stop_;
  std::shared_ptr<StoreRelay> store_;
  std::unique_ptr<Events> events_;
  std::thread thread_;
};

}  // namespace keepstow
