#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace keepstow::testing {

// A helper program the test needs running beside it (a bus, a fake service): started with the
// given environment, its standard output read up to its first line (what it says when ready),
// stopped with SIGTERM when the object goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Empty when the program ended, or said nothing within a generous time.
  const std::string& FirstLine() const { return firstLine_; }

 private:
  pid_t pid_ = 0;
  std::string firstLine_;
};

// The variables of this process, with those given put in (replacing any of the same name).
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables);

}  // namespace keepstow::testing
