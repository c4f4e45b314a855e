/*
 * Turns error numbers and exceptions into the texts the user sees. FromErrno maps an errno to a
 * code, FileErrorMessage maps the code to words, and the private constructor joins code, message
 * and path.
 */
#include "base/errors.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/win1251.h"

namespace keepstow {

Win1251Text FileErrorMessage(int code) {
  switch (code) {
    case 2: return Win1251Text("File not found");
    case 3: return Win1251Text("Invalid filename");
    case 4: return Win1251Text("Too many open files");
    case 5: return Win1251Text("File access denied");
    case 100: return Win1251Text("Read beyond end of file");
    case 101: return Win1251Text("Disk full");
    default: return "I/O error " + Win1251Text(code);
  }
}

FileError::FileError(int code) : FileError(code, FileErrorMessage(code)) {}

FileError::FileError(int code, const Win1251Text& message, std::string path)
    : KeepstowError(message), code_(code), path_(std::move(path)) {}

FileError FileError::OtherSystemError(int err) {
  return FileError(err, "I/O error " + Win1251Text(err));
}

FileError FileError::FromErrno(int err, const std::string& path) {
  const auto withPath = [&](int code) { return FileError(code, FileErrorMessage(code), path); };
  switch (err) {
    case ENOENT: {
      // ENOENT for "/a/b/list.txt" gives 2 when /a/b is a directory and 3 when it is missing. A
      // bare file name has an empty parent, meaning the current directory, which counts as there.
      const auto folder = std::filesystem::path(path).parent_path();
      // Takes the error in place of an exception; a folder that cannot be examined counts as
      // missing.
      std::error_code ignored;
      const bool folderThere = folder.empty() || std::filesystem::is_directory(folder, ignored);
      return withPath(folderThere ? 2 : 3);
    }
    case ENOTDIR:
    case ENAMETOOLONG: return withPath(3);
    case EMFILE:
    case ENFILE: return withPath(4);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return withPath(5);
    case ENOSPC:
    case EDQUOT: return withPath(101);
    // The raw errno must not go through FileErrorMessage, which would read it as one of its own
    // codes.
    default: return FileError(err, "I/O error " + Win1251Text(err), path);
  }
}

RunStopped::RunStopped() : KeepstowError(Win1251FromUtf8("Скачивание остановлено")) {}

std::string ExceptionMessage(const std::exception_ptr& failure) {
  try {
    // Rethrown to reach its type; the pointer must not be null.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace keepstow
