/*
 * Passes a run's events on, so that code taking a single RunEvents& can serve several listeners at
 * once. Each override walks the same list and calls the same method with the arguments it was
 * given, on the caller's thread, one listener after another. No lock is taken here: the list is
 * only read after construction, and jobs may be in these loops at the same time, so listeners
 * guard their own state. An event added to RunEvents needs its override here too, or the base's
 * empty body swallows it without a compile error.
 */
#pragma once

#include <initializer_list>
#include <vector>

#include "run/run_events.h"

namespace keepstow {

// Hands each event of a run to several listeners, in the order given (the log before whoever
// reacts to what the log has just said).
class RunEventsFanOut : public RunEvents {
 public:
  // The pointers are copied, the listeners are not: they stay the caller's, must not be null and
  // must outlive this object.
  RunEventsFanOut(std::initializer_list<RunEvents*> listeners) : listeners_(listeners) {}

  void RunStarted(int siteCount) override {
    // Here as in the other events that may throw, an exception leaves the loop at once: the
    // listeners further on are not told of that event.
    for (RunEvents* l : listeners_) l->RunStarted(siteCount);
  }
  void SiteSkipped(const RunSite& site, const SiteArchive& archive) override {
    for (RunEvents* l : listeners_) l->SiteSkipped(site, archive);
  }
  void SiteStarted(const RunSite& site) override {
    for (RunEvents* l : listeners_) l->SiteStarted(site);
  }
  void SiteConnecting(const RunSite& site) override {
    for (RunEvents* l : listeners_) l->SiteConnecting(site);
  }
  void SitePlainPassword(const RunSite& site) override {
    for (RunEvents* l : listeners_) l->SitePlainPassword(site);
  }
  void SiteConnected(const RunSite& site) override {
    for (RunEvents* l : listeners_) l->SiteConnected(site);
  }
  void ArchiveStarting(const RunSite& site, const std::string& partPath) override {
    for (RunEvents* l : listeners_) l->ArchiveStarting(site, partPath);
  }
  void ArchiveResuming(const RunSite& site, std::uint64_t from) override {
    for (RunEvents* l : listeners_) l->ArchiveResuming(site, from);
  }
  void ArchiveRestarting(const RunSite& site) override {
    for (RunEvents* l : listeners_) l->ArchiveRestarting(site);
  }
  void BodyStarting(int slot, std::optional<std::uint64_t> length) override {
    for (RunEvents* l : listeners_) l->BodyStarting(slot, length);
  }
  // BackupSite calls this from the session's OnWork hook, so the hook returns only once the last
  // listener has; a slow listener holds up the transfer.
  void Received(int slot, std::size_t bytes) override {
    for (RunEvents* l : listeners_) l->Received(slot, bytes);
  }
  void SiteSaved(const RunSite& site, const SiteArchive& archive) override {
    for (RunEvents* l : listeners_) l->SiteSaved(site, archive);
  }
  void SiteShrunk(const RunSite& site, const Win1251Text& warning) override {
    for (RunEvents* l : listeners_) l->SiteShrunk(site, warning);
  }
  void SiteWarning(const RunSite& site, const Win1251Text& warning) override {
    for (RunEvents* l : listeners_) l->SiteWarning(site, warning);
  }
  void OldArchiveRemoved(const RunSite& site, const std::string& fileName) override {
    for (RunEvents* l : listeners_) l->OldArchiveRemoved(site, fileName);
  }
  // The listeners share one exception_ptr. One that rethrows it to learn its type has to catch it
  // again itself, or those after it miss the failure.
  void SiteFailed(const RunSite& site, const std::string& message,
                  const std::exception_ptr& failure) override {
    for (RunEvents* l : listeners_) l->SiteFailed(site, message, failure);
  }
  void SiteRetrying(const RunSite& site, const SiteRetry& retry) override {
    for (RunEvents* l : listeners_) l->SiteRetrying(site, retry);
  }
  // The base declares this noexcept, so an override has to be as well; an exception escaping a
  // listener here would end the program through std::terminate.
  void SiteNotStarted(const RunSite& site) noexcept override {
    for (RunEvents* l : listeners_) l->SiteNotStarted(site);
  }
  void SiteEnded(const RunSite& site) noexcept override {
    for (RunEvents* l : listeners_) l->SiteEnded(site);
  }
  void RemoteCopyStarting(const RunSite& site, const RemoteCopy& copy) override {
    for (RunEvents* l : listeners_) l->RemoteCopyStarting(site, copy);
  }
  void RemoteCopyMade(const RunSite& site, const RemoteCopy& copy,
                      const Win1251Text& checkedBy) override {
    for (RunEvents* l : listeners_) l->RemoteCopyMade(site, copy, checkedBy);
  }
  void RemoteCopyFailed(const RunSite& site, const RemoteCopy& copy,
                        const Win1251Text& failure) override {
    for (RunEvents* l : listeners_) l->RemoteCopyFailed(site, copy, failure);
  }
  void RemoteArchiveRemoved(const RunSite& site, const RemoteCopy& copy) override {
    for (RunEvents* l : listeners_) l->RemoteArchiveRemoved(site, copy);
  }
  void RemoteCopyWarning(const RunSite& site, const Win1251Text& warning) override {
    for (RunEvents* l : listeners_) l->RemoteCopyWarning(site, warning);
  }
  void RunFinished(const RunTally& tally) override {
    for (RunEvents* l : listeners_) l->RunFinished(tally);
  }

 private:
  std::vector<RunEvents*> listeners_;
};

}  // namespace keepstow
