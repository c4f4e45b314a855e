#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace keepstow {

// Where a started program's three standard streams go; -1 for its input reads /dev/null.
struct SpawnStreams {
  int input = -1;
  int output = -1;
  int error = -1;
};

// Starts arguments[0] (a path, or a name looked up on PATH) with the rest as its arguments: in a
// session of its own, so that it has no terminal to ask on and can be killed as a group; with the
// signal dispositions a fresh process has (ours ignores SIGPIPE); with nothing of ours open
// beyond its three standard streams; environment is its whole environment. Returns its pid, or 0
// with error set to the errno value when it cannot start.
pid_t SpawnProgram(std::vector<std::string> arguments, std::vector<std::string> environment,
                   const SpawnStreams& streams, int& error);

}  // namespace keepstow
