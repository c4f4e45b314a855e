/*
 * Gathers what happens to a site in sites_, under its line in the list, and writes it to the
 * history as one record when the site ends; remote copies and sites never started are written at
 * once. RunStarted has to come first, because without an open history nothing is recorded.
 * sitesMutex_ guards the map, historyMutex_ the history and the run's id, and neither is taken
 * here while the other is held. The first failure to write closes the history for the rest of the
 * run, so the backups go on without it.
 */
#include "run/history_recorder.h"

#include <utility>

#include "base/win1251.h"
#include "history/history_error.h"
#include "history/unrecorded_mark.h"
#include "run/run_log.h"
#include "sitelist/native_path.h"
#include "sitelist/win1251.h"

namespace keepstow {

HistoryRecorder::HistoryRecorder(const std::string& folder, std::string program,
                                 std::function<void(const Win1251Text& warning)> warn, Clock clock)
    : folder_(folder),
      program_(std::move(program)),
      warn_(std::move(warn)),
      clock_(std::move(clock)) {}

HistoryRecorder::~HistoryRecorder() = default;

// A given clock_ replaces the system's time, which is otherwise cut down to whole seconds.
std::chrono::sys_seconds HistoryRecorder::Now() const {
  if (clock_) return clock_();
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Called with historyMutex_ held, so warn_ must not call back into a method that takes that mutex.
void HistoryRecorder::Give(const std::string& detail) noexcept {
  // With history_ null the later records of the run return early, so the warning is shown once and
  // not for each site.
  history_.reset();
  history::MarkUnrecorded(folder_, detail, Now());
  try {
    if (warn_) {
      warn_(Win1251FromUtf8("Внимание: история запусков не записана, резервные копии это не "
                            "затрагивает: ") +
            Win1251ForDisplay(detail));
    }
  } catch (...) {
    // Whoever shows warnings cannot; the backups go on all the same.
  }
}

void HistoryRecorder::RunStarted(int) {
  const std::lock_guard lock(historyMutex_);
  try {
    history_ = std::make_unique<history::RunHistory>(folder_);
    // If this throws, Give drops the history just opened: a history_ that is set always comes with
    // a valid runId_.
    runId_ = history_->BeginRun(program_, Now());
  } catch (const std::exception& e) {
    Give(e.what());
  }
}

void HistoryRecorder::SiteStarted(const RunSite& site) {
  const std::lock_guard lock(sitesMutex_);
  SiteUnderWay& underWay = sites_[site.site.line];
  // A new try of the same line starts blank, so an outcome or warnings left by an earlier try do
  // not mix into this one.
  underWay = SiteUnderWay{};
  history::SiteOutcome& outcome = underWay.outcome;
  outcome.address = Utf8FromWin1251(site.site.record.address);
  outcome.login = Utf8FromWin1251(site.site.record.login);
  outcome.start = Now();
  outcome.tries = site.tryNumber;
}

void HistoryRecorder::SiteSkipped(const RunSite& site, const SiteArchive& archive) {
  Archived(site, history::Outcome::kAlreadyThere, archive);
}

void HistoryRecorder::SiteSaved(const RunSite& site, const SiteArchive& archive) {
  Archived(site, history::Outcome::kSaved, archive);
}

void HistoryRecorder::Archived(const RunSite& site, history::Outcome how,
                               const SiteArchive& archive) {
  const std::lock_guard lock(sitesMutex_);
  SiteUnderWay& underWay = sites_[site.site.line];
  // Marks that there is a result to write; SiteEnded drops an entry without it.
  underWay.known = true;
  underWay.outcome.outcome = how;
  underWay.outcome.archiveName = archive.fileName;
  underWay.outcome.size = archive.size;
  underWay.outcome.sha256Hex = archive.sha256Hex;
}

void HistoryRecorder::AddWarning(const RunSite& site, const Win1251Text& warning) {
  const std::lock_guard lock(sitesMutex_);
  // Warnings are joined one per line, "A" then "B" as "A\nB". They leave known as it was, so a
  // warning alone does not get a site recorded.
  std::string& warnings = sites_[site.site.line].outcome.warning;
  if (!warnings.empty()) warnings += '\n';
  warnings += Utf8FromWin1251(warning);
}

void HistoryRecorder::SitePlainPassword(const RunSite& site) {
  AddWarning(site, PlainPasswordWarning(site));
}

void HistoryRecorder::SiteShrunk(const RunSite& site, const Win1251Text& warning) {
  AddWarning(site, warning);
}

void HistoryRecorder::SiteWarning(const RunSite& site, const Win1251Text& warning) {
  AddWarning(site, warning);
}

void HistoryRecorder::RunFinished(const RunTally&) {
  const std::lock_guard lock(historyMutex_);
  // A history still open here means that no write of this run failed, so a mark left earlier may
  // go. After a failure it is null, and the mark that Give left stays.
  if (!history_) return;
  try {
    history::ClearUnrecordedMark(folder_);
  } catch (const std::exception& e) {
    Give(e.what());
  }
}

void HistoryRecorder::SiteFailed(const RunSite& site, const std::string& message,
                                 const std::exception_ptr&) {
  const std::lock_guard lock(sitesMutex_);
  sites_[site.site.line].known = true;
  history::SiteOutcome& outcome = sites_[site.site.line].outcome;
  outcome.outcome = history::Outcome::kFailed;
  // A failed site names no archive, even when one was noted earlier in the same try.
  outcome.archiveName.clear();
  outcome.message = Utf8FromWin1251(message);
}

// Goes straight to the history, past sites_, with start and end the same moment. A site stopped
// before its first try is recorded with 0 tries, one stopped before its third with 2.
void HistoryRecorder::SiteNotStarted(const RunSite& site) noexcept {
  const std::lock_guard lock(historyMutex_);
  if (!history_) return;
  try {
    history::SiteOutcome outcome;
    outcome.address = Utf8FromWin1251(site.site.record.address);
    outcome.login = Utf8FromWin1251(site.site.record.login);
    outcome.start = outcome.end = Now();
    outcome.outcome = history::Outcome::kFailed;
    outcome.message = std::string(kStoppedBeforeTheSite);
    // The try named is the one that was stopped or never began: it does not count.
    outcome.tries = site.tryNumber - 1;
    history_->RecordSite(runId_, outcome);
  } catch (const std::exception& e) {
    Give(e.what());
  }
}

void HistoryRecorder::SiteEnded(const RunSite& site) noexcept {
  SiteUnderWay underWay;
  {
    // The entry is moved out and this lock released before the history is locked, so a slow write
    // does not hold up jobs reporting on other sites. Erasing it also means that a second call for
    // the same line finds nothing and writes no duplicate.
    const std::lock_guard lock(sitesMutex_);
    const auto found = sites_.find(site.site.line);
    if (found == sites_.end()) return;
    underWay = std::move(found->second);
    sites_.erase(found);
  }
  // A site broken off by a stop request neither failed nor saved anything: nothing to keep.
  const std::lock_guard lock(historyMutex_);
  if (!underWay.known || !history_) return;
  history::SiteOutcome& outcome = underWay.outcome;
  try {
    outcome.end = Now();
    history_->RecordSite(runId_, outcome);
  } catch (const std::exception& e) {
    Give(e.what());
  }
}

void HistoryRecorder::RemoteCopyMade(const RunSite& site, const RemoteCopy& copy,
                                     const Win1251Text& checkedBy) {
  RecordCopy(site, copy, checkedBy, {});
}

void HistoryRecorder::RemoteCopyFailed(const RunSite& site, const RemoteCopy& copy,
                                       const Win1251Text& failure) {
  RecordCopy(site, copy, {}, failure);
}

// A copy is a record of its own and does not wait for SiteEnded. The outcome is filled in before
// the lock is taken, which keeps the lock to the write itself.
void HistoryRecorder::RecordCopy(const RunSite& site, const RemoteCopy& copy,
                                 const Win1251Text& checkedBy, const Win1251Text& failure) {
  history::CopyOutcome outcome;
  outcome.address = Utf8FromWin1251(site.site.record.address);
  outcome.login = Utf8FromWin1251(site.site.record.login);
  outcome.archiveName = copy.fileName;
  outcome.place = Utf8FromWin1251(copy.place);
  outcome.time = Now();
  // Success is told by the empty failure text alone, so RemoteCopyFailed has to be given a text
  // that is not empty.
  outcome.copied = failure.Empty();
  outcome.checkedBy = Utf8FromWin1251(checkedBy);
  outcome.message = Utf8FromWin1251(failure);
  const std::lock_guard lock(historyMutex_);
  if (!history_) return;
  try {
    history_->RecordCopy(runId_, outcome);
  } catch (const std::exception& e) {
    Give(e.what());
  }
}

}  // namespace keepstow
