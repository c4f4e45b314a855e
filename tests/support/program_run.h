#pragma once

#include <optional>
#include <string>
#include <vector>

namespace keepstow::testing {

// What a program left when it ran to its end.
struct ProgramOutcome {
  int status = -1;  // the exit status; -1 when it could not start or a signal ended it
  std::string out;
  std::string err;
};

// Runs arguments[0] (a path) with the others, with nothing on its standard input, and waits
// for it to end. environment is its whole environment; none: this process's own.
ProgramOutcome RunProgram(const std::vector<std::string>& arguments,
                          const std::optional<std::vector<std::string>>& environment = {});

}  // namespace keepstow::testing
