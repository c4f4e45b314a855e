#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace keepstow::demo_panel {

// The session tokens handed out by logins; they last as long as the panel runs.
class SessionTokens {
 public:
  // account: -1 for the --user account, else the index of an --account.
  std::string Issue(int account = -1);
  bool IsValid(std::string_view token) const;
  // The account the token was issued to, if it was issued.
  std::optional<int> AccountOf(std::string_view token) const;

 private:
  mutable std::mutex mutex_;
  std::random_device device_;
  std::map<std::string, int, std::less<>> tokens_;
};

}  // namespace keepstow::demo_panel
