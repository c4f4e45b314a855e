#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "base/errors.h"
#include "copy/copy_target.h"

namespace keepstow {

// A copy that could not be made or checked; its message names the file and the place, and
// says why in a line.
class CopyFailed : public KeepstowError {
 public:
  using KeepstowError::KeepstowError;
};

// Runs the target's rclone with these arguments after the ones every call carries (no question
// on a terminal, errors only), and returns what it wrote on standard output. When it cannot
// start or fails, throws CopyFailed: "<what>: <rclone's own message, in one line>". A stop
// request kills it and throws RunStopped.
std::string RunRclone(const CopyTarget& target, const std::vector<std::string>& arguments,
                      const Win1251Text& what, std::stop_token stop);

// rclone's error output cut to the one line that says what went wrong, its time stamp and
// level dropped, and never a password: parameters written into the place and the values of
// rclone's configuration variables are blotted out.
std::string RcloneMessageLine(const std::string& errors, const CopyTarget& target);

}  // namespace keepstow
