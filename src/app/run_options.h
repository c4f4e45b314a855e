#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keepstow {

// The most sites a run fetches at once.
constexpr int kMostJobs = 16;

// What keepstow-run is asked to do on its command line.
struct RunOptions {
  bool Help = false;
  std::optional<std::string> Folder;  // as given; the program's folder when absent
  bool KeepGoing = false;
  bool Quiet = false;
  int Keep = 0;  // 0: every archive is kept
  int Jobs = 1;  // sites fetched at once
};

// A command line the program cannot follow; the message names what is wrong (UTF-8).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options after the program's name. Accepts "--keep N" and "--keep=N" alike.
RunOptions ParseRunOptions(const std::vector<std::string>& arguments);

// The --help text: every option, one line each.
const char* RunUsage();

}  // namespace keepstow
