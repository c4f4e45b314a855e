#include "folder/set_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "folder/archive_names.h"
#include "integrity/checksum_file.h"

namespace keepstow {

namespace {

// Renames without replacing anything: false when the new name is taken.
bool RenameToFreeName(const std::string& from, const std::string& to) {
  int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without that kind of rename: a new hard link refuses a taken name too.
    result = ::link(from.c_str(), to.c_str());
    if (result == 0) ::unlink(from.c_str());
  }
  if (result == 0) return true;
  if (errno == EEXIST) return false;
  throw FileError::FromErrno(errno, from);
}

}  // namespace

std::string SetAsideArchive(const std::string& folder, const std::string& fileName) {
  const std::string base = fileName.substr(0, fileName.size() - kArchiveEnd.size());
  const std::string checksum = std::string(kChecksumSuffix);
  for (int n = 1;; ++n) {
    const std::string aside = base + ".aside-" + std::to_string(n) + std::string(kArchiveEnd);
    // The checksum's new name must be free too, so that no older one is replaced.
    if (::access((folder + aside + checksum).c_str(), F_OK) == 0) continue;
    if (!RenameToFreeName(folder + fileName, folder + aside)) continue;
    if (::access((folder + fileName + checksum).c_str(), F_OK) == 0) {
      RenameToFreeName(folder + fileName + checksum, folder + aside + checksum);
    }
    return aside;
  }
}

}  // namespace keepstow
