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
  // The digest of everything fed, as 64 lower-case hex digits; the digest ends here.
  std::string HexDigest();

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

}  // namespace keepstow
