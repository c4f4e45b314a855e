#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "copy/copy_target.h"

namespace keepstow {

// A file as the remote describes it: its size, and the hashes it keeps (lower-case hex; empty
// where the remote keeps none of that kind, as a crypt remote keeps none).
struct RemoteFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256Hex;
  std::string md5Hex;
};

// The files of those names in the target's folder with their hashes; those not there are left
// out.
std::vector<RemoteFile> RemoteFilesFacts(const CopyTarget& target,
                                         const std::vector<std::string>& fileNames,
                                         std::stop_token stop);

// The files of the target's folder (names and sizes; no hashes, which may cost a read of each);
// none when the folder is not there yet.
std::vector<RemoteFile> RemoteFiles(const CopyTarget& target, std::stop_token stop);

// Makes the target's folder where it is not there yet. Throws CopyFailed with the reason.
void MakeRemoteFolder(const CopyTarget& target, std::stop_token stop);

// Deletes the file of that name in the target's folder. Throws CopyFailed with the reason.
void RemoveRemoteFile(const CopyTarget& target, const std::string& fileName, std::stop_token stop);

// Reads rclone's lsjson output (a list of objects, or one object for --stat). Throws
// std::runtime_error when it is not that.
std::vector<RemoteFile> ParseRemoteListing(const std::string& json);

}  // namespace keepstow
