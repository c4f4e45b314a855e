#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/win1251_text.h"
#include "copy/copy_target.h"

namespace keepstow {

// An archive of the folder to be copied, with what is known of it.
struct ArchiveToCopy {
  std::string fileName;
  std::uint64_t size = 0;
  std::string sha256Hex;  // empty when not known; then worked out if the remote has one to match
};

// How the copy was found to be whole: by which hash, or by its size alone where the remote
// keeps no hash (a crypt remote).
enum class CopyCheck { Sha256, Md5, SizeOnly };

// What came of one archive's copy: how it was checked, or why it was not made.
struct CopyResult {
  std::optional<CopyCheck> check;  // set when the copy is made and found whole
  Win1251Text failure;             // else the reason, naming the file (the caller names the place)
};

// Copies the archives of the folder (a native path ending with a separator), and each one's
// ".sha256" where one lies beside it, into the target's folder under their own names, in one
// rclone run that sends at most `transfers` files at once; then checks each remote archive: its
// size, and its SHA-256 or MD5 where the remote keeps one. Returns a result per archive, in
// their order. Throws RunStopped on a stop request.
std::vector<CopyResult> CopyArchives(const CopyTarget& target, const std::string& folder,
                                     const std::vector<ArchiveToCopy>& archives, int transfers,
                                     std::stop_token stop);

Win1251Text CopyCheckWord(CopyCheck check);

}  // namespace keepstow
