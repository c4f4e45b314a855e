#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "base/win1251_text.h"
#include "copy/copy_target.h"

namespace keepstow {

// An archive of the folder to be copied, with what is known of it.
struct ArchiveToCopy {
  std::string folder;  // native path, ends with a separator
  std::string fileName;
  std::uint64_t size = 0;
  std::string sha256Hex;  // empty when not known; then worked out if the remote has one to match
};

// How the copy was found to be whole: by which hash, or by its size alone where the remote
// keeps no hash (a crypt remote).
enum class CopyCheck { Sha256, Md5, SizeOnly };

// Copies the archive, and its ".sha256" where one lies beside it, into the target's folder
// under their own names, then checks the remote archive: its size, and its SHA-256 or MD5
// where the remote keeps one. Throws CopyFailed with the reason (the caller names the place),
// RunStopped on a stop request.
CopyCheck CopyArchive(const CopyTarget& target, const ArchiveToCopy& archive, std::stop_token stop);

Win1251Text CopyCheckWord(CopyCheck check);

}  // namespace keepstow
