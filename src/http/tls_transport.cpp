#include "http/tls_transport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>

#include "base/win1251.h"
#include "http/session_errors.h"
#include "http/tcp_transport.h"

namespace keepstow {
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

namespace {

bool IsIpAddress(const std::string& host) {
  error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

// OpenSSL 3 reports a close without close_notify as an error of its own.
bool IsUnexpectedEof(const error_code& error) {
  return error == ssl::error::stream_truncated ||
         (error.category() == asio::error::get_ssl_category() &&
          ERR_GET_REASON(static_cast<unsigned long>(error.value())) ==
              SSL_R_UNEXPECTED_EOF_WHILE_READING);
}

std::string OpenSslReason(const error_code& error) {
  if (IsUnexpectedEof(error) || error == asio::error::eof) {
    return ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING));
  }
  if (error.category() == asio::error::get_ssl_category()) {
    if (const char* reason = ERR_reason_error_string(static_cast<unsigned long>(error.value()))) {
      return reason;
    }
  }
  return error.message();
}

}  // namespace

ssl::context MakeClientTlsContext() {
  ssl::context context(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  context.set_default_verify_paths();
  context.set_verify_mode(ssl::verify_peer);
  return context;
}

TlsTransport::TlsTransport(asio::ip::tcp::socket& socket, ssl::context& context,
                           const std::string& host)
    : stream_(socket, context), host_(host) {
  SSL* const session = stream_.native_handle();
  X509_VERIFY_PARAM* const check = SSL_get0_param(session);
  if (IsIpAddress(host)) {
    // An address is checked against the certificate's IP entries, and never sent as a name.
    X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size());
    SSL_set_tlsext_host_name(session, host.c_str());
  }
}

void TlsTransport::AsyncHandshake(std::function<void(const error_code&)> done) {
  stream_.async_handshake(ssl::stream_base::client, std::move(done));
}

KeepstowError TlsTransport::HandshakeFailure(const error_code& error) {
  const long verdict = SSL_get_verify_result(stream_.native_handle());
  if (verdict != X509_V_OK) {
    return KeepstowError(Win1251FromUtf8("Сертификат сайта ") + host_ +
                         Win1251FromUtf8(" не прошёл проверку: ") +
                         X509_verify_cert_error_string(verdict));
  }
  // A refused, reset or timed out connection reads as it does on a plain port.
  if (error.category() == asio::error::get_system_category() && error != asio::error::eof) {
    return SocketErrorFrom(error);
  }
  return KeepstowError(Win1251FromUtf8("Не удалось установить защищённое соединение с ") + host_ +
                       ": " + OpenSslReason(error));
}

std::size_t TlsTransport::TryReadSome(asio::mutable_buffer buffer, error_code& error) {
  // A readable socket need not hold a whole record, so only what TLS has already decrypted
  // is taken at once; anything else waits in an operation the connection can bound.
  if (SSL_pending(stream_.native_handle()) > 0) return stream_.read_some(buffer, error);
  error = asio::error::would_block;
  return 0;
}

std::size_t TlsTransport::TryWriteSome(asio::const_buffer, error_code& error) {
  error = asio::error::would_block;
  return 0;
}

void TlsTransport::AsyncReadSome(asio::mutable_buffer buffer, Completion done) {
  stream_.async_read_some(buffer, std::move(done));
}

void TlsTransport::AsyncWriteSome(asio::const_buffer buffer, Completion done) {
  stream_.async_write_some(buffer, std::move(done));
}

bool TlsTransport::PeerHasLeft() {
  return SSL_pending(stream_.native_handle()) > 0 || IdleSocketHasNews(stream_.next_layer());
}

bool TlsTransport::IsEndOfStream(const error_code& error) const {
  // Many servers close without close_notify; a cut body is still caught by its length or by
  // the archive check.
  return error == asio::error::eof || IsUnexpectedEof(error);
}

}  // namespace keepstow
