/*
 * Checks that SharedClientTlsContext hands out one context for as long as the trusted certificates
 * stay the same, and a new one once they change. TrustedAuthority sets what is trusted while it is
 * in scope, and Trusts looks into the resulting context's store for an authority's certificate.
 */
#include "http/client_tls_context.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <string>

#include "support/temp_folder.h"
#include "support/test_certificates.h"

namespace keepstow {
namespace {

using testing::TempFolder;
using testing::TestAuthority;
using testing::TrustedAuthority;

// Whether the context's trust store holds the authority's certificate.
bool Trusts(boost::asio::ssl::context& context, const TestAuthority& authority) {
  // Borrowed from the store, which keeps ownership, so it is not freed here.
  STACK_OF(X509_OBJECT)* const objects =
      X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.native_handle()));
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* const certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    // A trust store can hold revocation lists as well, and those give no certificate.
    if (certificate == nullptr) continue;
    BIO* const pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem, &data);
    // The data lies inside the BIO and has no terminating zero, so it is copied by size before
    // BIO_free.
    const bool same =
        std::string(data, static_cast<std::size_t>(size)) == authority.CertificatePem();
    BIO_free(pem);
    if (same) return true;
  }
  return false;
}

TEST(SharedClientTlsContext, IsMadeOnceAndAgainOnlyWhenTheTrustStoreChanges) {
  TempFolder folder;
  const TestAuthority first;
  const TestAuthority second;
  first.WriteCertificate(folder.File("ca.pem"));
  const TrustedAuthority trusted(folder.File("ca.pem"));

  const auto context = SharedClientTlsContext();
  EXPECT_TRUE(Trusts(*context, first));
  EXPECT_EQ(SharedClientTlsContext(), context);

  // The same file rewritten with another authority, as a test or an admin may do.
  second.WriteCertificate(folder.File("ca.pem"));
  const auto rewritten = SharedClientTlsContext();
  EXPECT_NE(rewritten, context);
  EXPECT_TRUE(Trusts(*rewritten, second));
  EXPECT_FALSE(Trusts(*rewritten, first));

  {
    // Trusts another place for this block only; once it ends, the rewritten file, and so the
    // second authority, counts again.
    const TrustedAuthority other(first);
    const auto elsewhere = SharedClientTlsContext();
    EXPECT_TRUE(Trusts(*elsewhere, first));
  }
  EXPECT_TRUE(Trusts(*SharedClientTlsContext(), second));
}

}  // namespace
}  // namespace keepstow
