/*
 * Builds a short-lived certificate authority with OpenSSL and issues server certificates signed by
 * it. The constructor makes a key and a self-signed certificate; Issue then makes a new key for
 * each server and signs with the authority's key. Both go through the same steps: a bare
 * certificate, the issuer's name, the extensions and, last, the signature, which covers everything
 * set before it.
 */
#include "throwaway_authority/throwaway_authority.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace keepstow {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("throw-away authority: ") + what);
}

KeyPointer NewKey() {
  KeyPointer key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Check(key != nullptr, "cannot make a key");
  return key;
}

// Certificate and issuer are passed as context because some values are computed from them: "hash"
// uses the certificate's public key, so the key must be set beforehand, and "keyid" reads the
// issuer's key identifier.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  Check(extension != nullptr, "bad extension");
  X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so the extension made here still has to be freed.
  X509_EXTENSION_free(extension);
}

CertificatePointer NewCertificate(EVP_PKEY* key, const std::string& commonName,
                                  std::chrono::seconds validFrom, std::chrono::seconds validUntil) {
  CertificatePointer certificate(X509_new(), &X509_free);
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(certificate.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial below 2^63, so its encoding fits in 8 bytes with no
  // leading zero byte to keep it positive.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  // Both times are offsets in seconds from now; a negative one lies in the past.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), validFrom.count());
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validUntil.count());
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_pubkey(certificate.get(), key);
  return certificate;
}

std::string PemOf(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(bio.get(), certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data pointer refers to memory owned by the BIO, so the text is copied out before the BIO
  // is freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string PemOf(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // With no cipher and no passphrase given, the key is written unencrypted and can be loaded
  // without a password.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

bool IsAddress(const std::string& name) {
  // 16 bytes are enough for an IPv6 address, the larger of the two forms tried.
  unsigned char bytes[16];
  return inet_pton(AF_INET, name.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

}  // namespace

ThrowawayAuthority::ThrowawayAuthority() : key_(NewKey()), certificate_(nullptr, &X509_free) {
  // Valid from a day ago, so a client whose clock is somewhat behind still accepts it, until 30
  // days from now.
  certificate_ = NewCertificate(key_.get(), "Keepstow Throw-away Authority",
                                -std::chrono::hours(24), std::chrono::hours(24 * 30));
  // Issuer and subject are the same name, as a self-signed root needs.
  X509_set_issuer_name(certificate_.get(), X509_get_subject_name(certificate_.get()));
  AddExtension(certificate_.get(), certificate_.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate_.get(), certificate_.get(), NID_key_usage,
               "critical,keyCertSign,cRLSign");
  // Issue relies on this identifier: its "keyid" extension is taken from it.
  AddExtension(certificate_.get(), certificate_.get(), NID_subject_key_identifier, "hash");
  Check(X509_sign(certificate_.get(), key_.get(), EVP_sha256()) > 0, "cannot sign");
}

ServerIdentity ThrowawayAuthority::Issue(const std::vector<std::string>& names,
                                         std::chrono::seconds validFrom,
                                         std::chrono::seconds validUntil) const {
  const KeyPointer key = NewKey();
  const CertificatePointer certificate =
      NewCertificate(key.get(), names.empty() ? "server" : names.front(), validFrom, validUntil);
  // Clients find the authority by this name, so it must equal the subject of the authority's
  // certificate.
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate_.get()));
  std::string alternatives;
  for (const std::string& name : names) {
    if (!alternatives.empty()) alternatives += ",";
    alternatives += (IsAddress(name) ? "IP:" : "DNS:") + name;
  }
  AddExtension(certificate.get(), certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate.get(), certificate_.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(certificate.get(), certificate_.get(), NID_authority_key_identifier, "keyid");
  if (!alternatives.empty()) {
    AddExtension(certificate.get(), certificate_.get(), NID_subject_alt_name, alternatives);
  }
  // Signed with the authority's key, not the new one; the new key is only returned beside the
  // certificate.
  Check(X509_sign(certificate.get(), key_.get(), EVP_sha256()) > 0, "cannot sign");
  return {PemOf(certificate.get()), PemOf(key.get())};
}

std::string ThrowawayAuthority::CertificatePem() const {
  return PemOf(certificate_.get());
}

void ThrowawayAuthority::WriteCertificate(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary);
  out << CertificatePem();
  Check(static_cast<bool>(out), "cannot write the authority's certificate");
}

}  // namespace keepstow
