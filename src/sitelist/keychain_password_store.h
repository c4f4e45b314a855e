#pragma once

#include <chrono>

#include "sitelist/password_store.h"

namespace keepstow {

// The desktop's credential store (Secret Service, Credential Manager, Keychain) through
// QtKeychain, used synchronously. Needs a QCoreApplication. Never falls back to plain files.
class KeychainPasswordStore : public SitePasswordStore {
 public:
  static constexpr const char* kServiceName = "Keepstow site passwords";

  explicit KeychainPasswordStore(std::chrono::milliseconds timeLimit = std::chrono::seconds(30));

  void StoreSitePassword(const std::string& url, const std::string& password) override;
  std::optional<std::string> LookupSitePassword(const std::string& url) override;
  void ForgetSitePassword(const std::string& url) override;

 private:
  std::chrono::milliseconds timeLimit_;
};

}  // namespace keepstow
