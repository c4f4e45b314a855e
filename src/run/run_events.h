#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "base/win1251_text.h"
#include "folder/listed_site.h"
#include "run/run_tally.h"

namespace keepstow {

// A site of the run as its events name it: its line of the list (which lives as long as the
// run), the list's length, and the job that works on it.
struct RunSite {
  const ListedSite& site;
  int listLength = 0;
  int slot = 0;       // 0 .. jobs-1
  int tryNumber = 1;  // 2 and on for the retries of a site whose failure may pass by itself
};

// A site's failed try that is to be tried again.
struct SiteRetry {
  int number = 1;  // the retry to come: 1 for the first
  int of = 1;      // the retries the run allows
  std::chrono::seconds wait{0};
  std::string message;  // the failure's text
};

// The archive a site's run saved or found in place.
struct SiteArchive {
  std::string fileName;  // as the file system names it
  std::uint64_t size = 0;
  std::string sha256Hex;  // empty for an archive found in place
};

// A copy of a site's archive in the second place (--copy-to).
struct RemoteCopy {
  std::string fileName;  // the archive's, the same in both places
  Win1251Text place;     // as messages show it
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
  // The site's password is about to go out unencrypted: written as a bare host, its panel had
  // no TLS to offer. Told before the request goes, whatever becomes of it.
  virtual void SitePlainPassword(const RunSite& site) { (void)site; }
  virtual void SiteConnected(const RunSite& site) { (void)site; }
  // The archive is about to arrive in partPath (removed if the run is killed).
  virtual void ArchiveStarting(const RunSite& site, const std::string& partPath) {
    (void)site, (void)partPath;
  }
  // A try after a cut transfer: the panel sends the archive's rest, from byte `from` on, and
  // the bytes that came before stay.
  virtual void ArchiveResuming(const RunSite& site, std::uint64_t from) { (void)site, (void)from; }
  // A try after a cut transfer: the panel sends the whole archive again (it is no longer the one
  // that was cut, or the panel sends no parts), which starts over in a new part file.
  virtual void ArchiveRestarting(const RunSite& site) { (void)site; }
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
  // fileName: the removed archive's name as the file system has it.
  virtual void OldArchiveRemoved(const RunSite& site, const std::string& fileName) {
    (void)site, (void)fileName;
  }
  // failure holds the error; message is its text.
  virtual void SiteFailed(const RunSite& site, const std::string& message,
                          const std::exception_ptr& failure) {
    (void)site, (void)message, (void)failure;
  }
  // The try failed in a way that may pass by itself: the site goes back, to be tried again after
  // the other sites of the run and not before retry.wait has passed. No SiteFailed for it.
  virtual void SiteRetrying(const RunSite& site, const SiteRetry& retry) {
    (void)site, (void)retry;
  }
  // A stop request came before the site's turn or broke it off: nothing of it was saved. Told
  // before RunFinished, in list order for the sites no job took. Never throws.
  virtual void SiteNotStarted(const RunSite& site) noexcept { (void)site; }
  // The site is over, whichever way: its part file is gone or named. Never throws.
  virtual void SiteEnded(const RunSite& site) noexcept { (void)site; }
  // After the site's turn, beside the next sites' downloads: its archive goes to the second
  // place, then is found there whole (checkedBy: "SHA-256", "MD5" or "размер"), or could not
  // be; failure is the whole text "копия в PLACE не сделана: why". The local archive stays
  // whatever becomes of its copy.
  virtual void RemoteCopyStarting(const RunSite& site, const RemoteCopy& copy) {
    (void)site, (void)copy;
  }
  virtual void RemoteCopyMade(const RunSite& site, const RemoteCopy& copy,
                              const Win1251Text& checkedBy) {
    (void)site, (void)copy, (void)checkedBy;
  }
  virtual void RemoteCopyFailed(const RunSite& site, const RemoteCopy& copy,
                                const Win1251Text& failure) {
    (void)site, (void)copy, (void)failure;
  }
  // Retention in the second place (--copy-keep): an old copy removed there (copy.fileName), or
  // a warning ("Внимание: ...") about what could not be done; never a failure of the night.
  virtual void RemoteArchiveRemoved(const RunSite& site, const RemoteCopy& copy) {
    (void)site, (void)copy;
  }
  virtual void RemoteCopyWarning(const RunSite& site, const Win1251Text& warning) {
    (void)site, (void)warning;
  }
  virtual void RunFinished(const RunTally& tally) { (void)tally; }
};

}  // namespace keepstow
