#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/errors.h"
#include "sitelist/password_store.h"

namespace keepstow::testing {

// A password store in memory for tests one level above the real store; can be told to refuse.
class MemoryPasswordStore : public SitePasswordStore {
 public:
  void StoreSitePassword(const std::string& url, const std::string& login,
                         const std::string& password) override {
    if (refuse) throw PasswordStoreError(refusal);
    entries[url] = password;
    logins[url] = login;
  }
  std::optional<std::string> LookupSitePassword(const std::string& url) override {
    if (refuse) throw PasswordStoreError(refusal);
    const auto found = entries.find(url);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  void ForgetSitePassword(const std::string& url) override {
    if (refuse) throw PasswordStoreError(refusal);
    entries.erase(url);
  }

  std::map<std::string, std::string> entries;
  std::map<std::string, std::string> logins;  // the login each entry was last stored with
  bool refuse = false;
  std::string refusal = "The store is locked";
};

}  // namespace keepstow::testing
