/*
 * Wraps one OpenSSL context: the constructor starts it, Update feeds it piece by piece, and
 * HexDigest finalises it and leaves the object empty, after which both methods throw.
 */
#include "integrity/sha256.h"

#include <stdexcept>
#include <utility>

namespace keepstow {

Digest::Digest(const EVP_MD* kind) : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), kind, nullptr) != 1) {
    throw std::runtime_error("the digest is not available");
  }
}

void Digest::Update(const void* data, std::size_t size) {
  if (!context_) throw std::logic_error("a digest fed after it was taken");
  if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
    throw std::runtime_error("a digest update failed");
  }
}

std::string Digest::HexDigest() && {
  if (!context_) throw std::logic_error("a digest taken twice");
  // Moved out before the final step, so that the digest counts as taken and the context is freed
  // even when that step throws.
  const auto context = std::move(context_);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    throw std::runtime_error("a digest's final step failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    // High four bits first: 0x1F becomes "1f".
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

}  // namespace keepstow
