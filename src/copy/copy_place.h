#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/win1251_text.h"
#include "copy/copy_target.h"
#include "copy/rclone_daemon.h"
#include "copy/remote_listing.h"

namespace keepstow {

// An archive of the folder to be copied, with what is known of it.
struct ArchiveToCopy {
  std::string fileName;
  std::uint64_t size = 0;
  std::string sha256Hex;  // empty when not known; then worked out if the place has one to match
};

// How the copy was found to be whole: by which hash, or by its size alone where the place
// keeps no hash (a crypt remote).
enum class CopyCheck { Sha256, Md5, SizeOnly };

// What came of one archive's copy: how it was checked, or why it was not made.
struct CopyResult {
  std::optional<CopyCheck> check;  // set when the copy is made and found whole
  Win1251Text failure;             // else the reason, naming the file (the caller names the place)
};

Win1251Text CopyCheckWord(CopyCheck check);

// The copy place as a run reaches it: through one rclone kept up for the run, its folder made
// once, and the hashes it keeps read once. Its calls may come from several threads.
class CopyPlace {
 public:
  // sendingAtOnce: the most files sent at one time. Throws CopyFailed when rclone cannot be
  // started, RunStopped on a stop request.
  CopyPlace(const CopyTarget& target, int sendingAtOnce, std::stop_token stop);

  // Copies the archive of the folder (a native path ending with a separator), and its
  // ".sha256" where one lies beside it, into the place under their own names, once a turn to
  // send is free (onSending is called then); then checks the copy: its size, and its SHA-256
  // or MD5 where the place keeps one. The check leaves the turn to the next copy. Throws
  // RunStopped on a stop request.
  CopyResult Copy(const std::string& folder, const ArchiveToCopy& archive,
                  const std::function<void()>& onSending) const;

  // The files of the place's folder (names and sizes); none when the folder is not there.
  // Throws CopyFailed.
  std::vector<RemoteFile> Files() const;

  // Deletes the file of that name in the place's folder. Throws CopyFailed with the reason.
  void Remove(const std::string& fileName) const;

 private:
  void Send(const std::string& folder, const std::string& fileName) const;
  std::optional<RemoteFile> Copied(const std::string& fileName) const;

  // Turns to send, taken and given back under a stop that ends any wait for one.
  class SendingTurns {
   public:
    SendingTurns(int count, std::stop_token stop) : free_(count), stop_(std::move(stop)) {}
    void Take();
    void GiveBack();

   private:
    std::mutex mutex_;
    std::condition_variable_any freed_;
    int free_;
    std::stop_token stop_;
  };

  const QString remote_;  // the place as rclone's calls name it
  const std::stop_token stop_;
  mutable SendingTurns turns_;
  RcloneDaemon rclone_;
  bool hashesKnown_ = false;
  bool keepsSha256_ = false;
  bool keepsMd5_ = false;
};

}  // namespace keepstow
