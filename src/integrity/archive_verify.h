#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "integrity/archive_check.h"

namespace keepstow {

// What a second look at a saved archive found.
struct ArchiveFindings {
  enum class Problem {
    None,
    Unreadable,  // the archive or its .sha256 could not be read; see systemError
    NotAFile,    // the archive or its .sha256 is a FIFO, socket, device or folder; see mode
    NotGzip,
    GzipCut,
    GzipDamaged,
    TarCut,
    TarDamaged,
    ChecksumMismatch,   // the bytes are not the ones the .sha256 was written for
    ChecksumFileBad,    // the .sha256 is not one line as sha256sum writes it
    ChecksumOfAnother,  // the .sha256 names another file (checksumNames)
  };
  Problem problem = Problem::None;
  // Unreadable and NotAFile concern the .sha256, not the archive.
  bool inChecksumFile = false;
  mode_t mode = 0;  // for NotAFile: what stands there
  bool hasChecksumFile = false;
  int systemError = 0;  // errno, for Unreadable
  std::string checksumNames;
};

// Reads the archive at path once: a complete gzip stream, a complete tar inside it, and its
// SHA-256 equal to the one in "<path>.sha256" when there is one. Never waits: what is not a
// regular file (a FIFO, a socket, a device) is refused without being read.
ArchiveFindings VerifyArchive(const std::string& path);

// The archives of a folder as this program names them ("backup_*.tar.gz" plain files),
// sorted by name.
std::vector<std::string> FolderArchives(const std::string& folder);

// Verifies the archives on up to `jobs` threads at once, and hands each one's findings to
// report in the order of paths, as soon as it and those before it are done, on the caller's
// thread.
void VerifyArchives(const std::vector<std::string>& paths, int jobs,
                    const std::function<void(std::size_t index, const ArchiveFindings&)>& report);

}  // namespace keepstow
