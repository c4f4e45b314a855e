/*
 * Hashes the whole string in one EVP_Digest call and spells the digest as lowercase hex, two
 * digits a byte; a failed call throws instead of returning a short string.
 */
#include "support/sha256_hex.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace keepstow::testing {

std::string Sha256HexOf(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace keepstow::testing
