/*
 * Maps errno values to DOS-style codes and builds the message from the code, or from the raw errno
 * where no code fits.
 */
#include "sitelist/errors.h"

#include <cerrno>
#include <filesystem>

namespace keepstow {

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    default: return "I/O error " + std::to_string(code);
  }
}

EInOutError::EInOutError(int code) : EInOutError(code, InOutErrorMessage(code)) {}

EInOutError::EInOutError(int code, const std::string& message)
    : KeepstowError(message), code_(code) {}

// Passes its own text, since the table would turn errno 5 into "File access denied".
EInOutError EInOutError::OtherSystemError(int err) {
  return EInOutError(err, "I/O error " + std::to_string(err));
}

EInOutError EInOutError::FromErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT: {
      // A bare file name has no parent folder; that counts as present and gives code 2.
      const auto folder = std::filesystem::path(path).parent_path();
      std::error_code ignored;
      // The error_code overload does not throw: a folder that cannot be examined counts as missing
      // and gives code 3.
      const bool folderThere = folder.empty() || std::filesystem::is_directory(folder, ignored);
      return EInOutError(folderThere ? 2 : 3);
    }
    case ENOTDIR: return EInOutError(3);
    case EMFILE:
    case ENFILE: return EInOutError(4);
    case EACCES:
    case EPERM:
    case EROFS: return EInOutError(5);
    case ENOSPC:
    case EDQUOT: return EInOutError(101);
    default: return OtherSystemError(err);
  }
}

}  // namespace keepstow
