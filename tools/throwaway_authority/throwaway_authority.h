#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keepstow {

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePointer = std::unique_ptr<X509, decltype(&X509_free)>;

// A server's certificate and key, as PEM text.
struct ServerIdentity {
  std::string certificatePem;
  std::string keyPem;
};

// A certificate authority made on the spot for the demo panel and the tests, so that nothing
// that expires is kept in the tree.
class ThrowawayAuthority {
 public:
  ThrowawayAuthority();

  // A certificate for the names ("localhost") and addresses ("127.0.0.1") given, valid from
  // now + validFrom until now + validUntil.
  ServerIdentity Issue(const std::vector<std::string>& names,
                       std::chrono::seconds validFrom = -std::chrono::hours(1),
                       std::chrono::seconds validUntil = std::chrono::hours(24)) const;

  std::string CertificatePem() const;
  void WriteCertificate(const std::filesystem::path& file) const;

 private:
  KeyPointer key_;
  CertificatePointer certificate_;
};

}  // namespace keepstow
