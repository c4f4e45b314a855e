#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "base/win1251_text.h"
#include "run/run_tally.h"

namespace keepstow {

// A site of the run as its events name it. Texts are the list's Windows-1251 bytes.
struct RunSite {
  int n = 0;  // its line in the list, from 1
  int N = 0;  // the list's length
  std::string URL;
  std::string login;
  int slot = 0;  // the job that works on it, 0 .. jobs-1
};

// The archive a site's run saved or found in place.
struct SiteArchive {
  std::string fileName;  // as the file system names it
  std::uint64_t size = 0;
  std::string sha256Hex;  // empty for an archive found in place
};

// What a run tells the program around it. Calls come from any thread (a site's calls from the
// job that works on it), never two for one site at once. A call made for a site may throw: the
// site then fails with that error. Every call has nothing to do by default.
class RunEvents {
 public:
  virtual ~RunEvents() = default;

  virtual void RunStarted(int siteCount) { (void)siteCount; }
  // The site's archive of today is in the folder already.
  virtual void SiteSkipped(const RunSite& site, const SiteArchive& archive) {
    (void)site, (void)archive;
  }
  // The site's turn begins; nothing of it has been looked at yet.
  virtual void SiteStarted(const RunSite& site) { (void)site; }
  // Its password found, the site is about to be signed in to.
  virtual void SiteConnecting(const RunSite& site) { (void)site; }
  // plainAfterTlsTry: a bare host whose panel had no TLS; its password went unencrypted.
  virtual void SiteConnected(const RunSite& site, bool plainAfterTlsTry) {
    (void)site, (void)plainAfterTlsTry;
  }
  // The archive is about to arrive in partPath (removed if the run is killed).
  virtual void ArchiveStarting(const RunSite& site, const std::string& partPath) {
    (void)site, (void)partPath;
  }
  // Progress of the slot's archive: its body begins, with the length the panel announced, and
  // pieces of it arrive.
  virtual void BodyStarting(int slot, std::optional<std::uint64_t> length) {
    (void)slot, (void)length;
  }
  virtual void Received(int slot, std::size_t bytes) { (void)slot, (void)bytes; }
  virtual void SiteSaved(const RunSite& site, const SiteArchive& archive) {
    (void)site, (void)archive;
  }
  // The new archive is much smaller than the site's previous one; text is the warning.
  virtual void SiteShrunk(const RunSite& site, const Win1251Text& warning) {
    (void)site, (void)warning;
  }
  // Something the user should look at, beyond a shrunk archive ("Внимание: ..." texts).
  virtual void SiteWarning(const RunSite& site, const Win1251Text& warning) {
    (void)site, (void)warning;
  }
  // loggedName: the archive's name with the site's address as the list writes it.
  virtual void OldArchiveRemoved(const RunSite& site, const Win1251Text& loggedName) {
    (void)site, (void)loggedName;
  }
  // failure holds the error; message is its text.
  virtual void SiteFailed(const RunSite& site, const std::string& message,
                          const std::exception_ptr& failure) {
    (void)site, (void)message, (void)failure;
  }
  // The site is over, whichever way: its part file is gone or named. Never throws.
  virtual void SiteEnded(const RunSite& site) noexcept { (void)site; }
  virtual void RunFinished(const RunTally& tally) { (void)tally; }
};

}  // namespace keepstow
