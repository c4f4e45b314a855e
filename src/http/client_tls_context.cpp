/*
 * Keeps one TLS context for the process and replaces it when a text key describing the trust store
 * differs from the one it was made for. Sessions holding an earlier context keep it alive through
 * their shared_ptr.
 */
#include "http/client_tls_context.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "http/tls_transport.h"

namespace keepstow {
namespace {

// Where OpenSSL's default paths point, and what stood there: a rewritten bundle of the same
// name, or one of another name, means another trust store.
std::string Describe(const char* variable, const char* fallback) {
  const char* chosen = std::getenv(variable);
  std::string description = chosen != nullptr ? chosen : fallback;
  struct stat status {};
  // A path that cannot be read by stat leaves only its name in the key, so a store that appears
  // there later changes the key.
  if (::stat(description.c_str(), &status) == 0) {
    description += '\n' + std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) +
                   ':' + std::to_string(status.st_size) + ':' +
                   std::to_string(status.st_mtim.tv_sec) + '.' +
                   std::to_string(status.st_mtim.tv_nsec);
  }
  return description;
}

std::string TrustStoreKey() {
  return Describe(X509_get_default_cert_file_env(), X509_get_default_cert_file()) + '\n' +
         Describe(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
}

}  // namespace

std::shared_ptr<boost::asio::ssl::context> SharedClientTlsContext() {
  static std::mutex guard;
  static std::string madeFor;
  static std::shared_ptr<boost::asio::ssl::context> shared;
  std::string key = TrustStoreKey();
  const std::lock_guard lock(guard);
  if (!shared || key != madeFor) {
    shared = std::make_shared<boost::asio::ssl::context>(MakeClientTlsContext());
    // Set only after the context is made: if making it throws, the old pair stays and the next
    // call tries again.
    madeFor = std::move(key);
  }
  return shared;
}

}  // namespace keepstow
