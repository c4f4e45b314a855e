#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace keepstow {

// How a command of the user's (--password-command, --notify-command) ended.
struct UserCommandEnd {
  enum class Way { Exited, Signalled, TimedOut, NotStarted };
  Way way = Way::NotStarted;
  int number = 0;  // the exit code, the signal, or the errno of a start that failed
  // Its output's first line (without the line end) when its output was asked for; none when
  // that line was longer than the most asked for.
  std::optional<std::string> firstLine;
};

// What the command is given, and what becomes of its output.
struct UserCommandIo {
  std::optional<std::string> input;  // its standard input; none reads /dev/null
  // Keep the first line of its standard output, up to this many bytes (the rest is read and
  // dropped, so that the command never blocks on a full pipe). Zero: the output goes to our
  // standard error instead, so that a log on standard output stays the run's own.
  std::size_t firstLineUpTo = 0;
};

// Our own environment with these variables ("NAME=value") put in, replacing any of that name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables);

// Runs "/bin/sh -c command": in a session of its own, so that it has no terminal to ask on and
// can be killed as a group; with the signal dispositions a fresh process has (ours ignores
// SIGPIPE); with nothing of ours open beyond its three standard streams; environment is its
// whole environment. Still running after timeLimit, it and whatever it started are killed.
// Never throws for the command's sake, and a command that closes its input early never ends us
// with SIGPIPE.
UserCommandEnd RunUserCommand(const std::string& command, std::vector<std::string> environment,
                              const UserCommandIo& io, std::chrono::milliseconds timeLimit);

}  // namespace keepstow
