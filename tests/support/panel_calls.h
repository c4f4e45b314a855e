#pragma once

#include <string>

#include "base/win1251_text.h"
#include "panel/control_panel_session.h"
#include "site/site_address.h"

namespace keepstow::testing {

// The session's calls with the site as the list writes it, and the login and password as the
// list's bytes: what a table of cases holds.
inline void SignIn(ControlPanelSession& session, const std::string& site, const std::string& login,
                   const std::string& password) {
  session.SignIn(ParseSiteAddress(site), Win1251Text::FromListBytes(login),
                 Win1251Text::FromListBytes(password));
}

inline void FetchBackup(ControlPanelSession& session, const std::string& site, BodySink& file) {
  session.FetchBackup(ParseSiteAddress(site), file);
}

}  // namespace keepstow::testing
