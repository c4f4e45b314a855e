#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "throwaway_authority/throwaway_authority.h"

namespace keepstow::testing {

using TestAuthority = ThrowawayAuthority;
using keepstow::ServerIdentity;

// Makes the program trust the authority, through SSL_CERT_FILE as a user would, for as long as
// it lives; the variable is put back afterwards.
class TrustedAuthority {
 public:
  explicit TrustedAuthority(const TestAuthority& authority);
  // An authority that someone else wrote to a file, which stays.
  explicit TrustedAuthority(const std::filesystem::path& certificateFile);
  ~TrustedAuthority();
  TrustedAuthority(const TrustedAuthority&) = delete;
  TrustedAuthority& operator=(const TrustedAuthority&) = delete;

 private:
  void Trust(const std::filesystem::path& file);

  std::filesystem::path file_;  // ours to remove; empty when not
  std::optional<std::string> previous_;
};

}  // namespace keepstow::testing
