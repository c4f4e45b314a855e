#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "history/run_history.h"
#include "run/run_events.h"

namespace keepstow {

// A site's entry in the history when a stop came before it was saved (UTF-8).
inline constexpr std::string_view kStoppedBeforeTheSite =
    "Скачивание остановлено пользователем, сайт не скачан";

// Writes what a run did for each site into the folder's history, one transaction per site as
// each site ends, with the site's warnings. A history that cannot be opened or written never
// fails a backup: the first failure is handed to warn (a Windows-1251 "Внимание: ..." text),
// the history is left alone for the rest of the run, and a mark beside it tells later readers
// that a run went unrecorded; a run that records all its sites clears that mark. Passwords
// never reach it.
class HistoryRecorder : public RunEvents {
 public:
  using Clock = std::function<std::chrono::sys_seconds()>;

  // program: which program runs ("keepstow-run", "keepstow").
  HistoryRecorder(const std::string& folder, std::string program,
                  std::function<void(const Win1251Text& warning)> warn, Clock clock = {});
  ~HistoryRecorder() override;

  void RunStarted(int siteCount) override;
  void SiteStarted(const RunSite& site) override;
  void SiteSkipped(const RunSite& site, const SiteArchive& archive) override;
  void SiteSaved(const RunSite& site, const SiteArchive& archive) override;
  void SitePlainPassword(const RunSite& site) override;
  void SiteShrunk(const RunSite& site, const Win1251Text& warning) override;
  void SiteWarning(const RunSite& site, const Win1251Text& warning) override;
  void SiteFailed(const RunSite& site, const std::string& message,
                  const std::exception_ptr& failure) override;
  // Recorded as failed, with the stop for its message: the site has no copy from this run.
  void SiteNotStarted(const RunSite& site) noexcept override;
  void SiteEnded(const RunSite& site) noexcept override;
  void RemoteCopyMade(const RunSite& site, const RemoteCopy& copy,
                      const Win1251Text& checkedBy) override;
  void RemoteCopyFailed(const RunSite& site, const RemoteCopy& copy,
                        const Win1251Text& failure) override;
  void RunFinished(const RunTally& tally) override;

 private:
  void RecordCopy(const RunSite& site, const RemoteCopy& copy, const Win1251Text& checkedBy,
                  const Win1251Text& failure);
  // The site's archive is in the folder, saved now or found there.
  void Archived(const RunSite& site, history::Outcome how, const SiteArchive& archive);
  void Give(const std::string& detail) noexcept;
  void AddWarning(const RunSite& site, const Win1251Text& warning);
  std::chrono::sys_seconds Now() const;

  std::string folder_;
  std::string program_;
  std::function<void(const Win1251Text&)> warn_;
  Clock clock_;
  // The history's writes wait for the disk; the sites' events must not wait for them.
  std::mutex historyMutex_;
  std::unique_ptr<history::RunHistory> history_;  // none once it failed
  std::mutex sitesMutex_;
  std::int64_t runId_ = 0;
  struct SiteUnderWay {
    history::SiteOutcome outcome;
    bool known = false;  // saved, found or failed; a site broken off by a stop is neither
  };
  std::map<int, SiteUnderWay> sites_;  // by the site's line, while it runs
};

}  // namespace keepstow
