#pragma once

#include "sitelist/password_store.h"

namespace keepstow {

// A password store that keeps nothing, for a window whose sites carry their passwords in the
// list itself: the README's picture and the window's benchmark.
class NoPasswordStore : public SitePasswordStore {
 public:
  void StoreSitePassword(const Win1251Text&, const Win1251Text&, const Win1251Text&) override {}
  std::optional<Win1251Text> LookupSitePassword(const Win1251Text&, const Win1251Text&) override {
    return {};
  }
  void ForgetSitePassword(const Win1251Text&, const Win1251Text&) override {}
};

}  // namespace keepstow
