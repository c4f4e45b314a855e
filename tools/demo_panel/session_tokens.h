#pragma once

#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>

namespace keepstow::demo_panel {

// The session tokens handed out by logins; they last as long as the panel runs.
class SessionTokens {
 public:
  std::string Issue();
  bool IsValid(std::string_view token) const;

 private:
  mutable std::mutex mutex_;
  std::random_device device_;
  std::set<std::string, std::less<>> tokens_;
};

}  // namespace keepstow::demo_panel
