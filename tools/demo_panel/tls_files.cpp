/*
 * Sets up TLS for the panel with a freshly made authority and server certificate. The same PEM
 * text goes into the files and into the returned context, so a client that loads ca.pem can verify
 * the server. The authority lives only for the call, so a further call replaces the files and
 * clients must load ca.pem again.
 */
#include "tls_files.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "throwaway_authority/throwaway_authority.h"

namespace keepstow::demo_panel {
namespace asio = boost::asio;

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write error that shows up only then is still caught by the
  // check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

asio::ssl::context MakePanelTls(const std::string& dir,
                                const std::vector<asio::ip::tcp::endpoint>& listen) {
  // Comes first because Issue uses the first name as the certificate's common name.
  std::vector<std::string> names = {"localhost"};
  for (const auto& endpoint : listen) {
    const std::string address = endpoint.address().to_string();
    if (std::find(names.begin(), names.end(), address) == names.end()) names.push_back(address);
  }
  const ThrowawayAuthority authority;
  const ServerIdentity identity = authority.Issue(names);
  std::filesystem::create_directories(dir);
  WriteFile(std::filesystem::path(dir) / "ca.pem", authority.CertificatePem());
  WriteFile(std::filesystem::path(dir) / "server.pem", identity.certificatePem);
  WriteFile(std::filesystem::path(dir) / "server-key.pem", identity.keyPem);

  asio::ssl::context context(asio::ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  context.use_certificate_chain(asio::buffer(identity.certificatePem));
  context.use_private_key(asio::buffer(identity.keyPem), asio::ssl::context::pem);
  return context;
}

}  // namespace keepstow::demo_panel
