/*
 * Points SSL_CERT_FILE at an authority's certificate while an object lives. The variable belongs
 * to the whole process, so objects whose lives overlap must end in the reverse order of their
 * making, or an earlier value comes back too soon.
 */
#include "support/test_certificates.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace keepstow::testing {

TrustedAuthority::TrustedAuthority(const std::filesystem::path& certificateFile) {
  Trust(certificateFile);
}

void TrustedAuthority::Trust(const std::filesystem::path& file) {
  // An unset variable leaves previous_ without a value, which is not the same as an empty string:
  // the destructor unsets the first and restores the second.
  if (const char* previous = std::getenv("SSL_CERT_FILE")) previous_ = previous;
  ::setenv("SSL_CERT_FILE", file.c_str(), 1);
}

TrustedAuthority::TrustedAuthority(const TestAuthority& authority) {
  char name[] = "/tmp/keepstow-ca-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("cannot make the authority's file");
  ::close(fd);
  file_ = name;
  authority.WriteCertificate(file_);
  Trust(file_);
}

TrustedAuthority::~TrustedAuthority() {
  if (previous_) {
    ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
  } else {
    ::unsetenv("SSL_CERT_FILE");
  }
  std::error_code ignored;
  if (!file_.empty()) std::filesystem::remove(file_, ignored);
}

}  // namespace keepstow::testing
