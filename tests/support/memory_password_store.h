#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/errors.h"
#include "sitelist/password_store.h"

namespace keepstow::testing {

// A password store in memory for tests one level above the real store; can be told to refuse.
// Entries are kept by the bytes of address and login. Safe to ask from several threads.
class MemoryPasswordStore : public SitePasswordStore {
 public:
  using Key = std::pair<std::string, std::string>;  // address, login

  void StoreSitePassword(const Win1251Text& url, const Win1251Text& login,
                         const Win1251Text& password) override {
    const std::lock_guard lock(mutex_);
    if (refuse) throw PasswordStoreError(Win1251Text::FromListBytes(refusal));
    entries[{url.Bytes(), login.Bytes()}] = password.Bytes();
  }
  std::optional<Win1251Text> LookupSitePassword(const Win1251Text& url,
                                                const Win1251Text& login) override {
    const std::lock_guard lock(mutex_);
    if (refuse) throw PasswordStoreError(Win1251Text::FromListBytes(refusal));
    const auto found = entries.find({url.Bytes(), login.Bytes()});
    if (found == entries.end()) return std::nullopt;
    return Win1251Text::FromListBytes(found->second);
  }
  void ForgetSitePassword(const Win1251Text& url, const Win1251Text& login) override {
    const std::lock_guard lock(mutex_);
    if (refuse) throw PasswordStoreError(Win1251Text::FromListBytes(refusal));
    entries.erase({url.Bytes(), login.Bytes()});
  }

  std::map<Key, std::string> entries;  // the passwords' bytes
  bool refuse = false;
  std::string refusal = "The store is locked";

 private:
  std::mutex mutex_;
};

}  // namespace keepstow::testing
