#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>

namespace keepstow {

// A SHA-256 digest taken piece by piece, through OpenSSL (which uses the CPU's SHA
// instructions where there are any).
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  // The digest of everything fed, as 64 lower-case hex digits. It ends the digest: called on an
  // rvalue, so that the one value is taken and carried on. OpenSSL would finalise a second time
  // into another digest; a second call, or Update after it, throws instead.
  [[nodiscard]] std::string HexDigest() &&;

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;  // empty once the digest is taken
};

}  // namespace keepstow
