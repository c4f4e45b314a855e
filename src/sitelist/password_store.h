#pragma once

#include <optional>

#include "base/win1251_text.h"

namespace keepstow {

// Where the passwords of added sites live. A site is its address and its login, so both name
// the entry: two accounts on one server keep two passwords. Addresses and logins are as the
// list gives them back; a password is kept exactly as typed. A refusal raises
// PasswordStoreError.
class SitePasswordStore {
 public:
  virtual ~SitePasswordStore() = default;
  virtual void StoreSitePassword(const Win1251Text& url, const Win1251Text& login,
                                 const Win1251Text& password) = 0;
  virtual std::optional<Win1251Text> LookupSitePassword(const Win1251Text& url,
                                                        const Win1251Text& login) = 0;
  virtual void ForgetSitePassword(const Win1251Text& url, const Win1251Text& login) = 0;
};

}  // namespace keepstow
