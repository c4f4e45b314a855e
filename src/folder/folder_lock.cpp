#include "folder/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "sitelist/native_path.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

Win1251Text FolderForMessage(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return PathForDisplay(folder);
}

}  // namespace

std::string FolderLock::LockFilePath(const std::string& folder) {
  return folder + "keepstow.lock";
}

FolderLock::FolderLock(const std::string& folder) {
  const std::string path = LockFilePath(folder);
  // The file stays between runs: removed at the end, a run that had just opened it would lock
  // a file that no longer has the name, while the next run locks a new one.
  fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.Valid()) throw FileError::FromErrno(errno, path);
  int result;
  while ((result = ::flock(fd_.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result == 0) return;
  const int err = errno;
  fd_.Reset();
  if (err == EWOULDBLOCK) {
    throw KeepstowError(Win1251FromUtf8("Папка ") + FolderForMessage(folder) +
                        Win1251FromUtf8(" уже занята другим запуском резервного копирования: "
                                        "дождитесь его окончания"));
  }
  throw FileError::FromErrno(err, path);
}

FolderLock::~FolderLock() = default;

}  // namespace keepstow
