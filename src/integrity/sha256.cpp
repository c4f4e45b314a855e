#include "integrity/sha256.h"

#include <stdexcept>
#include <utility>

namespace keepstow {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

void Sha256::Update(const void* data, std::size_t size) {
  if (!context_) throw std::logic_error("SHA-256 fed after its digest was taken");
  if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
    throw std::runtime_error("SHA-256 update failed");
  }
}

std::string Sha256::HexDigest() && {
  if (!context_) throw std::logic_error("SHA-256 digest taken twice");
  const auto context = std::move(context_);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    throw std::runtime_error("SHA-256 final failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

}  // namespace keepstow
