#pragma once

#include <optional>
#include <string>

namespace keepstow {

// Where the passwords of added sites live. Keys and values are Windows-1251 bytes, already
// trimmed as the list file would give them back. A refusal raises PasswordStoreError.
// The login only names the entry for a person looking through the store; it is no part of the key.
class SitePasswordStore {
 public:
  virtual ~SitePasswordStore() = default;
  virtual void StoreSitePassword(const std::string& url, const std::string& login,
                                 const std::string& password) = 0;
  virtual std::optional<std::string> LookupSitePassword(const std::string& url) = 0;
  virtual void ForgetSitePassword(const std::string& url) = 0;
};

}  // namespace keepstow
