#pragma once

#include <QJsonValue>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "copy/copy_target.h"
#include "copy/rclone.h"

namespace keepstow {

// A file as the remote describes it: its size, and the hashes it keeps (lower-case hex; empty
// where the remote keeps none of that kind, as a crypt remote keeps none).
struct RemoteFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256Hex;
  std::string md5Hex;
};

// The files of rclone's description of a listing (a list of entries), or of one file (an
// entry, or null when it is not there); folders are left out. Throws CopyFailed "<what>:
// rclone ответила не списком файлов (...)" when it is neither.
std::vector<RemoteFile> RemoteFilesOf(const QJsonValue& listing, const Win1251Text& what);

// rclone's word for a place that is not there, whichever kind of remote said it.
bool SaysNotFound(const CopyFailed& failure);

// The files of the target's folder (names and sizes; no hashes, which may cost a read of each);
// none when the folder is not there yet. One rclone run, for a look at the place on its own.
std::vector<RemoteFile> RemoteFiles(const CopyTarget& target, std::stop_token stop);

}  // namespace keepstow
