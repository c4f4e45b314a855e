#pragma once

#include <stdexcept>
#include <string>

namespace keepstow {

// Every failure the user may see. what() is the exact message, as Windows-1251 bytes.
class KeepstowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file operation failed; the code follows the classic DOS/Windows numbering so the
// messages read the same on every platform.
class EInOutError : public KeepstowError {
 public:
  explicit EInOutError(int code);
  // Any other system error: "I/O error" with the errno, even where the number collides
  // with one of the codes above (EIO is 5, yet it is no denied access).
  static EInOutError OtherSystemError(int err);
  int Code() const noexcept { return code_; }

  // ENOENT means "path not found" when the folder itself is missing, so the path is needed.
  static EInOutError FromErrno(int err, const std::string& path);

 private:
  EInOutError(int code, const std::string& message);
  int code_;
};

std::string InOutErrorMessage(int code);

// The credential store refused an operation; carries the store's own message.
class PasswordStoreError : public KeepstowError {
 public:
  using KeepstowError::KeepstowError;
};

}  // namespace keepstow
