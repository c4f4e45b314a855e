#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

namespace keepstow {

// How a program run by RunProgram ended, with what it wrote.
struct ProgramEnd {
  enum class Way { Exited, Signalled, TimedOut, Stopped, NotStarted };
  Way way = Way::NotStarted;
  int number = 0;          // the exit code, the signal, or the errno of a start that failed
  std::string output;      // its standard output, up to the most asked for
  std::string errors;      // the end of its standard error
  bool outputCut = false;  // it wrote more than the most asked for
};

struct ProgramLimits {
  std::size_t outputUpTo = 16 << 20;
  std::size_t errorsUpTo = 64 << 10;  // the last bytes of standard error are kept
  std::chrono::milliseconds time = std::chrono::hours(24);
};

// Runs a program with these arguments (no shell between), input from /dev/null, its output and
// errors read as they come. Killed with whatever it started when the time runs out or stop is
// requested. Never throws for the program's sake.
ProgramEnd RunProgram(std::vector<std::string> arguments, std::vector<std::string> environment,
                      const ProgramLimits& limits, std::stop_token stop = {});

// The calling process's own environment.
std::vector<std::string> OwnEnvironment();

}  // namespace keepstow
