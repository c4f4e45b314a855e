#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace keepstow {

// Starts "/bin/sh -c command" for a command of the user's (--password-command,
// --notify-command): in a session of its own, so that it has no terminal to ask on and can be
// killed as a group; with the signal dispositions a fresh process has (ours ignores SIGPIPE);
// with nothing of ours open beyond its three standard streams. input < 0 reads /dev/null.
// environment is its whole environment. Returns its pid, or 0 with error set to the errno
// value when it cannot start.
pid_t SpawnShell(const std::string& command, std::vector<std::string> environment, int input,
                 int output, int& error);

}  // namespace keepstow
