#pragma once

#include <optional>
#include <string>

namespace keepstow {

// Where the passwords of added sites live. A site is its address and its login, so both name
// the entry: two accounts on one server keep two passwords. Addresses and logins are
// Windows-1251 bytes as the list gives them back; a password is kept exactly as typed. A
// refusal raises PasswordStoreError.
class SitePasswordStore {
 public:
  virtual ~SitePasswordStore() = default;
  virtual void StoreSitePassword(const std::string& url, const std::string& login,
                                 const std::string& password) = 0;
  virtual std::optional<std::string> LookupSitePassword(const std::string& url,
                                                        const std::string& login) = 0;
  virtual void ForgetSitePassword(const std::string& url, const std::string& login) = 0;
};

}  // namespace keepstow
