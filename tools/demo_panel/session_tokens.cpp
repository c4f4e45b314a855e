/*
 * Issues random session tokens and looks up the account behind each, with one mutex guarding both
 * the token map and the random device.
 */
#include "session_tokens.h"

#include <cstdio>

namespace keepstow::demo_panel {

std::string SessionTokens::Issue(int account) {
  const std::lock_guard lock(mutex_);
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device_()));
    token += part;
  }
  tokens_.emplace(token, account);
  return token;
}

bool SessionTokens::IsValid(std::string_view token) const {
  // Takes no lock here: AccountOf locks the same mutex, which is not recursive.
  return AccountOf(token).has_value();
}

std::optional<int> SessionTokens::AccountOf(std::string_view token) const {
  const std::lock_guard lock(mutex_);
  const auto found = tokens_.find(token);
  if (found == tokens_.end()) return std::nullopt;
  return found->second;
}

}  // namespace keepstow::demo_panel
