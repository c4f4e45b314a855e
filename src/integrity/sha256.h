#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>

namespace keepstow {

// A digest of the given kind (EVP_sha256(), EVP_md5()) taken piece by piece, through OpenSSL
// (which uses the CPU's SHA instructions where there are any).
class Digest {
 public:
  explicit Digest(const EVP_MD* kind);
  void Update(const void* data, std::size_t size);
  // The digest of everything fed, as lower-case hex digits. It ends the digest: called on an
  // rvalue, so that the one value is taken and carried on. OpenSSL would finalise a second time
  // into another digest; a second call, or Update after it, throws instead.
  [[nodiscard]] std::string HexDigest() &&;

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;  // empty once the digest is taken
};

// The archives' own digest.
class Sha256 : public Digest {
 public:
  Sha256() : Digest(EVP_sha256()) {}
};

}  // namespace keepstow
