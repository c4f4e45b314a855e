#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace keepstow::testing {

// Runs action where file permissions apply: in a child process as "nobody" when the tests run
// as root (root ignores a read-only folder), or directly otherwise. Returns the message of the
// error it raised, or "" when it raised none.
std::string ErrorAsUnprivileged(const std::function<void()>& action);

// Runs action in a child process that may write files of at most limit bytes, so that a write
// fails part-way as on a full disk. Returns the message of the error it raised, or "".
std::string ErrorWithFileSizeLimit(std::size_t limit, const std::function<void()>& action);

}  // namespace keepstow::testing
