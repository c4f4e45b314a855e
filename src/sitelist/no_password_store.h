#pragma once

#include "sitelist/password_store.h"

namespace keepstow {

// A password store that keeps nothing, for a window whose sites carry their passwords in the
// list itself: the README's picture and the window's benchmark.
class NoPasswordStore : public SitePasswordStore {
 public:
  void StoreSitePassword(const std::string&, const std::string&, const std::string&) override {}
  std::optional<std::string> LookupSitePassword(const std::string&, const std::string&) override {
    return {};
  }
  void ForgetSitePassword(const std::string&, const std::string&) override {}
};

}  // namespace keepstow
