#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/win1251_text.h"
#include "run/run_events.h"

namespace keepstow {

// The window title during a site's turn: "n из N - " + the program's title (Windows-1251).
std::string ProgressTitle(int n, int N, const std::string& baseTitle);

// The warning for a site whose password goes out unencrypted: written as a bare host, its panel
// had no TLS to offer. The user decides whether that is fine.
Win1251Text PlainPasswordWarning(const RunSite& site);

// The log of a run as both programs show it: its events turned into timestamped lines
// (Windows-1251), handed to the sink in order.
class RunLog : public RunEvents {
 public:
  struct Options {
    // Each site's lines are held until the site is over and handed on together, so that the
    // lines of sites fetched at once never mix.
    bool sitesAsBlocks = false;
    // A failed site's error goes into the log too (the window, whose log is all the user
    // sees); the console prints failures on standard error instead.
    bool failureLines = false;
  };
  using Sink = std::function<void(const std::string& line)>;

  // timeText: the time each line starts with.
  RunLog(Sink sink, std::function<Win1251Text()> timeText, Options options);

  void RunStarted(int siteCount) override;
  void SiteSkipped(const RunSite& site, const SiteArchive& archive) override;
  void SiteStarted(const RunSite& site) override;
  void SiteConnecting(const RunSite& site) override;
  void SitePlainPassword(const RunSite& site) override;
  void SiteConnected(const RunSite& site) override;
  void ArchiveResuming(const RunSite& site, std::uint64_t from) override;
  void ArchiveRestarting(const RunSite& site) override;
  void SiteSaved(const RunSite& site, const SiteArchive& archive) override;
  void SiteShrunk(const RunSite& site, const Win1251Text& warning) override;
  void SiteWarning(const RunSite& site, const Win1251Text& warning) override;
  void OldArchiveRemoved(const RunSite& site, const std::string& fileName) override;
  void SiteFailed(const RunSite& site, const std::string& message,
                  const std::exception_ptr& failure) override;
  void SiteNotStarted(const RunSite& site) noexcept override;
  void SiteRetrying(const RunSite& site, const SiteRetry& retry) override;
  void SiteEnded(const RunSite& site) noexcept override;
  void RemoteCopyMade(const RunSite& site, const RemoteCopy& copy,
                      const Win1251Text& checkedBy) override;
  void RemoteCopyFailed(const RunSite& site, const RemoteCopy& copy,
                        const Win1251Text& failure) override;
  void RemoteArchiveRemoved(const RunSite& site, const RemoteCopy& copy) override;
  void RemoteCopyWarning(const RunSite& site, const Win1251Text& warning) override;
  void RunFinished(const RunTally& tally) override;

  // A warning of the run's own, outside any site's lines ("Внимание: ..."), from any thread.
  void Warning(const Win1251Text& text);

 private:
  void Line(const RunSite& site, const Win1251Text& line);
  void Timed(const RunSite& site, const Win1251Text& text);

  Sink sink_;
  std::function<Win1251Text()> timeText_;
  Options options_;
  std::mutex mutex_;                                // the blocks
  std::mutex sinkMutex_;                            // one block or line at a time into the sink
  std::map<int, std::vector<Win1251Text>> blocks_;  // by the site's line in the list
  std::map<int, Win1251Text> notStarted_;           // by line: named when a stop ends the run
};

}  // namespace keepstow
