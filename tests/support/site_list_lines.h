#pragma once

#include <string>

namespace keepstow::testing {

// One line of sites.ini as the program writes it: the address, login and password in their
// fixed-width columns (80, 40, 40), then CR LF. The bytes go in as given (Windows-1251).
std::string SiteLine(const std::string& url, const std::string& login = "admin",
                     const std::string& password = "pw");

}  // namespace keepstow::testing
