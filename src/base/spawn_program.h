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

// Where a started program stands: in a session of its own, so that it has no terminal to ask
// on; or, for a helper that works beside us and never asks, in a process group of its own
// within our session, killed when the thread that started it ends (and so with us, however we
// end: a helper must not outlive its caller). In our session the kernel's autogroup scheduling
// counts its CPU time with ours, one share of the machine for both, where a session of its own
// would make it a rival share. Either way it leads a group, killed as one.
enum class SpawnPlace { OwnSession, Helper };

// Starts arguments[0] (a path, or a name looked up on PATH) with the rest as its arguments: where
// `place` says; with the signal dispositions a fresh process has (ours ignores SIGPIPE); with
// nothing of ours open beyond its three standard streams; environment is its whole environment.
// Returns its pid, or 0 with error set to the errno value when it cannot start.
pid_t SpawnProgram(std::vector<std::string> arguments, std::vector<std::string> environment,
                   const SpawnStreams& streams, int& error,
                   SpawnPlace place = SpawnPlace::OwnSession);

}  // namespace keepstow
