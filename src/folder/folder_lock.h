#pragma once

#include <string>

#include "base/unique_fd.h"

namespace keepstow {

// One run per folder at a time: an advisory lock on the folder's lock file, held from
// construction to destruction. The window's run and keepstow-run, or two keepstow-run, would
// otherwise write and judge the same archives at once. The kernel lets go of it when the
// process ends, however it ends, so a killed run never leaves the folder locked.
class FolderLock {
 public:
  // Raises at once, without waiting, when another process holds the folder: "Папка <folder>
  // уже занята другим запуском резервного копирования: дождитесь его окончания" (as
  // Windows-1251); a lock file that cannot be opened raises its file error.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  static std::string LockFilePath(const std::string& folder);

 private:
  UniqueFd fd_;
};

}  // namespace keepstow
