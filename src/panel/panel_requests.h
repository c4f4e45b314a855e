#pragma once

#include <cstdint>
#include <string>

#include "base/win1251_text.h"
#include "http/http_url.h"

namespace keepstow {

// Where a site's control panel answers.
struct PanelOrigin {
  bool tls = false;
  std::string host;  // as the network takes it (ASCII)
  std::uint16_t port = 0;
};

// The panel's login page, which takes the login and password as query parameters and answers
// with the session cookie. They go in UTF-8, as a browser sends a form's fields to a page in
// UTF-8: the list's Windows-1251 letters are converted, and ASCII goes as it is.
HttpUrl LoginRequest(const PanelOrigin& panel, const Win1251Text& login,
                     const Win1251Text& password);
// The panel's full backup of the site, made as it is asked for.
HttpUrl BackupRequest(const PanelOrigin& panel);

}  // namespace keepstow
