#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/errors.h"
#include "sitelist/password_store.h"

namespace keepstow::testing {

// A password store in memory for tests one level above the real store; can be told to refuse.
class MemoryPasswordStore : public SitePasswordStore {
 public:
  using Key = std::pair<std::string, std::string>;  // address, login

  void StoreSitePassword(const std::string& url, const std::string& login,
                         const std::string& password) override {
    if (refuse) throw PasswordStoreError(Win1251Text::FromListBytes(refusal));
    entries[{url, login}] = password;
  }
  std::optional<std::string> LookupSitePassword(const std::string& url,
                                                const std::string& login) override {
    if (refuse) throw PasswordStoreError(Win1251Text::FromListBytes(refusal));
    const auto found = entries.find({url, login});
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  void ForgetSitePassword(const std::string& url, const std::string& login) override {
    if (refuse) throw PasswordStoreError(Win1251Text::FromListBytes(refusal));
    entries.erase({url, login});
  }

  std::map<Key, std::string> entries;
  bool refuse = false;
  std::string refusal = "The store is locked";
};

}  // namespace keepstow::testing
