#pragma once

#include <cstdint>
#include <string>

#include "http/http_url.h"

namespace keepstow {

// Where a site's control panel answers.
struct PanelOrigin {
  bool tls = false;
  std::string host;
  std::uint16_t port = 0;
};

// The panel's login page, which takes the login and password as query parameters and answers
// with the session cookie.
HttpUrl LoginRequest(const PanelOrigin& panel, const std::string& login,
                     const std::string& password);
// The panel's full backup of the site, made as it is asked for.
HttpUrl BackupRequest(const PanelOrigin& panel);

}  // namespace keepstow
