#pragma once

#include <string>

namespace keepstow::testing {

// The SHA-256 of bytes in one call of OpenSSL's, as sha256sum writes it: a reference that
// shares nothing with the program's piecewise digest.
std::string Sha256HexOf(const std::string& bytes);

}  // namespace keepstow::testing
