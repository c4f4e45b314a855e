#pragma once

#include <chrono>

#include "sitelist/password_store.h"

namespace keepstow {

// The desktop's credential store (Secret Service, Credential Manager, Keychain) through
// QtKeychain, used synchronously. Needs a QCoreApplication. Never falls back to plain files.
// A call may have to wait for the user to unlock the keyring, so the default limit is generous.
class KeychainPasswordStore : public SitePasswordStore {
 public:
  static constexpr const char* kServiceName = "Keepstow site passwords";

  explicit KeychainPasswordStore(std::chrono::milliseconds timeLimit = std::chrono::minutes(5));

  // Also names the entry after the site and its login for keyring managers, where it can.
  void StoreSitePassword(const std::string& url, const std::string& login,
                         const std::string& password) override;
  std::optional<std::string> LookupSitePassword(const std::string& url) override;
  void ForgetSitePassword(const std::string& url) override;

 private:
  std::chrono::milliseconds timeLimit_;
};

}  // namespace keepstow
