#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "base/win1251_text.h"

namespace keepstow {

// Every failure the user may see. what() is the exact message, as Windows-1251 bytes.
// Made only from Windows-1251 text, so that a path or a system's message cannot slip in
// unconverted.
class KeepstowError : public std::runtime_error {
 public:
  explicit KeepstowError(const Win1251Text& message) : std::runtime_error(message.Bytes()) {}
  explicit KeepstowError(AsciiLiteral message) : KeepstowError(Win1251Text(message)) {}

  Win1251Text Message() const { return Win1251Text::FromListBytes(what()); }
};

// A file operation failed; the code follows the classic DOS/Windows numbering so the
// messages read the same on every platform.
class FileError : public KeepstowError {
 public:
  explicit FileError(int code);
  // Any other system error: "I/O error" with the errno, even where the number collides
  // with one of the codes above (EIO is 5, yet it is no denied access).
  static FileError OtherSystemError(int err);
  int Code() const noexcept { return code_; }

  // ENOENT means "path not found" when the folder itself is missing, so the path is needed.
  // The error keeps the path (native bytes) so that the console can say which file failed;
  // the message stays the bare text of the code.
  static FileError FromErrno(int err, const std::string& path);

  // The file the failure concerns, as the file system names it; empty when not known.
  const std::string& Path() const noexcept { return path_; }

 private:
  FileError(int code, const Win1251Text& message, std::string path = {});
  int code_;
  std::string path_;
};

Win1251Text FileErrorMessage(int code);

// A failure whose own message already says which site (or which line of the list) it is
// about, so nothing needs to be put in front of it.
class SiteError : public KeepstowError {
 public:
  using KeepstowError::KeepstowError;
};

// The credential store refused an operation; carries the store's own message.
class PasswordStoreError : public KeepstowError {
 public:
  using KeepstowError::KeepstowError;
};

// The message of a failure as the user sees it: what() of a standard exception (Windows-1251
// for ours), "Unknown error" for anything else.
std::string ExceptionMessage(const std::exception_ptr& failure);

// The user asked the run to stop (the window closed, the program told to end): what was under
// way is broken off, its part file removed. Message: "Скачивание остановлено" (Windows-1251).
class RunStopped : public KeepstowError {
 public:
  RunStopped();
};

}  // namespace keepstow
