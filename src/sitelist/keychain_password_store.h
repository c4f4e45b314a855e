#pragma once

#include <QString>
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
  void StoreSitePassword(const Win1251Text& url, const Win1251Text& login,
                         const Win1251Text& password) override;
  // A password kept under the address alone, as earlier versions kept it, is found too and
  // moved under the address and login.
  std::optional<Win1251Text> LookupSitePassword(const Win1251Text& url,
                                                const Win1251Text& login) override;
  void ForgetSitePassword(const Win1251Text& url, const Win1251Text& login) override;

  // The key of a site's entry: address and login, apart by a line break, which neither holds.
  static QString EntryKey(const Win1251Text& url, const Win1251Text& login);

 private:
  std::chrono::milliseconds timeLimit_;
};

}  // namespace keepstow
