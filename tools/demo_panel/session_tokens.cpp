#include "session_tokens.h"

#include <cstdio>

namespace keepstow::demo_panel {

std::string SessionTokens::Issue() {
  const std::lock_guard lock(mutex_);
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device_()));
    token += part;
  }
  tokens_.insert(token);
  return token;
}

bool SessionTokens::IsValid(std::string_view token) const {
  const std::lock_guard lock(mutex_);
  return tokens_.find(token) != tokens_.end();
}

}  // namespace keepstow::demo_panel
