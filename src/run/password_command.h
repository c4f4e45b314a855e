#pragma once

#include <chrono>
#include <string>

#include "base/win1251_text.h"
#include "sitelist/site_record.h"

namespace keepstow {

// A site's password from the user's own command, for runs where no desktop store is open:
// "/bin/sh -c COMMAND" without a terminal, the site's address and login (UTF-8) in
// KEEPSTOW_SITE and KEEPSTOW_LOGIN. The first line of its standard output is the password
// (UTF-8, returned in the list's Windows-1251). A command that fails, prints nothing or does
// not finish within timeLimit raises KeepstowError naming its exit status; what it printed
// never goes into a message.
Win1251Text PasswordFromCommand(const std::string& command, const SiteRecord& site,
                                std::chrono::milliseconds timeLimit = std::chrono::minutes(1));

}  // namespace keepstow
