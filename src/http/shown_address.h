#pragma once

#include <string>
#include <string_view>

#include "base/win1251_text.h"
#include "http/http_url.h"

namespace keepstow {

// What a message may show of the addresses of requests: never the query, which carries the
// login and the password (a panel's Location may copy it whole), nor a user name and password
// written before the host.

// An address (absolute or as a Location writes it) as a message shows it: the query replaced
// by "?…", no fragment, no "user:password@"; control bytes as "?".
Win1251Text ShownAddress(std::string_view url);

// A text the server sent about a request (its status line) with each copy of the request's
// query in it replaced by "…".
std::string WithoutQueryOf(const HttpUrl& request, std::string_view text);

}  // namespace keepstow
