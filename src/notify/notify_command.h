#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "notify/run_end_notice.h"

namespace keepstow {

// Runs the user's --notify-command: "/bin/sh -c COMMAND" in a session of its own, the notice's
// whole text on its standard input, its output on our standard error (the log on standard
// output stays the log), and our own environment with KEEPSTOW_FAILED, KEEPSTOW_SAVED and
// KEEPSTOW_STALE (counts) put in. No other descriptor of ours reaches it.
//
// A command that cannot start, fails or is still running after timeLimit (then it and
// whatever it started are killed) gives the warning to print (UTF-8, no line end) naming its
// exit status; none when it succeeded. Never throws for the command's sake.
std::optional<std::string> RunNotifyCommand(
    const std::string& command, const RunEndNotice& notice,
    std::chrono::milliseconds timeLimit = std::chrono::minutes(1));

}  // namespace keepstow
