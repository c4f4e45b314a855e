#include "http/tls_transport.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <cerrno>
#include <new>

#include "base/win1251.h"
#include "http/session_errors.h"
#include "http/socket_bio.h"
#include "http/tcp_transport.h"

namespace keepstow {
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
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

Win1251Text OpenSslReason(const error_code& error) {
  if (IsUnexpectedEof(error) || error == asio::error::eof) {
    return Win1251Text::FromAscii(
        ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING)));
  }
  if (error.category() == asio::error::get_ssl_category()) {
    if (const char* reason = ERR_reason_error_string(static_cast<unsigned long>(error.value()))) {
      return Win1251Text::FromAscii(reason);
    }
  }
  return Win1251Text::FromAscii(error.message());
}

}  // namespace

ssl::context MakeClientTlsContext() {
  ssl::context context(ssl::context::tls_client);
  SSL_CTX* const handle = context.native_handle();
  SSL_CTX_set_min_proto_version(handle, TLS1_2_VERSION);
  context.set_default_verify_paths();
  context.set_verify_mode(ssl::verify_peer);
  // A server that wants a client certificate for one path only asks after the handshake, and
  // refuses the request of a client that did not offer to be asked. We have no certificate:
  // we answer with none, and such a server goes on without.
  SSL_CTX_set_post_handshake_auth(handle, 1);
  // Records are read from the socket into OpenSSL's buffer and decrypted there: one copy to
  // the caller's buffer. No read-ahead: it saves a read per record, but OpenSSL then moves
  // what is left in its buffer down for every record, and that measured no faster. The
  // buffers are kept between records: releasing them costs two allocations a record.
  SSL_CTX_clear_mode(handle, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_mode(handle, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return context;
}

TlsTransport::TlsTransport(tcp::socket& socket, ssl::context& context, const std::string& host)
    : socket_(socket), session_(SSL_new(context.native_handle())), host_(host) {
  if (!session_) throw std::bad_alloc();
  BIO* const bio = NewSocketBio(socket.native_handle());
  if (bio == nullptr) throw std::bad_alloc();
  SSL_set_bio(session_.get(), bio, bio);
  SSL_set_connect_state(session_.get());

  X509_VERIFY_PARAM* const check = SSL_get0_param(session_.get());
  if (IsIpAddress(host)) {
    // An address is checked against the certificate's IP entries, and never sent as a name.
    X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size());
    SSL_set_tlsext_host_name(session_.get(), host.c_str());
  }
}

error_code TlsTransport::ErrorOf(int result, int systemError) {
  switch (SSL_get_error(session_.get(), result)) {
    case SSL_ERROR_WANT_READ: awaited_ = tcp::socket::wait_read; return asio::error::would_block;
    case SSL_ERROR_WANT_WRITE: awaited_ = tcp::socket::wait_write; return asio::error::would_block;
    case SSL_ERROR_ZERO_RETURN: return asio::error::eof;
    case SSL_ERROR_SYSCALL:
      // A reset or refused socket: the socket's own error, so it reads as on a plain port.
      if (ERR_peek_error() == 0) {
        if (systemError != 0) return error_code(systemError, asio::error::get_system_category());
        return ssl::error::stream_truncated;
      }
      break;
    default: break;
  }
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return ssl::error::unspecified_system_error;
  return error_code(static_cast<int>(code), asio::error::get_ssl_category());
}

void TlsTransport::AsyncHandshake(std::function<void(const error_code&)> done) {
  RetryWhenReady(
      [this](error_code& error) -> std::size_t {
        ERR_clear_error();
        errno = 0;
        const int result = SSL_do_handshake(session_.get());
        error = result == 1 ? error_code() : ErrorOf(result, errno);
        return 0;
      },
      [done = std::move(done)](const error_code& error, std::size_t) { done(error); });
}

KeepstowError TlsTransport::HandshakeFailure(const error_code& error) {
  const long verdict = SSL_get_verify_result(session_.get());
  if (verdict != X509_V_OK) {
    return KeepstowError(Win1251FromUtf8("Сертификат сайта ") + Win1251Text::FromListBytes(host_) +
                         Win1251FromUtf8(" не прошёл проверку: ") +
                         Win1251Text::FromAscii(X509_verify_cert_error_string(verdict)));
  }
  // A refused, reset or timed out connection reads as it does on a plain port.
  if (error.category() == asio::error::get_system_category() && error != asio::error::eof) {
    return SocketErrorFrom(error);
  }
  return KeepstowError(Win1251FromUtf8("Не удалось установить защищённое соединение с ") +
                       Win1251Text::FromListBytes(host_) + ": " + OpenSslReason(error));
}

bool TlsTransport::CertificateRefused() const {
  return SSL_get_verify_result(session_.get()) != X509_V_OK;
}

std::size_t TlsTransport::TryReadSome(asio::mutable_buffer buffer, error_code& error) {
  // A partial record stays in OpenSSL's buffer and the read asks to wait, so a readable
  // socket that holds only part of a record costs nothing but this try.
  ERR_clear_error();
  errno = 0;
  std::size_t got = 0;
  const int result = SSL_read_ex(session_.get(), buffer.data(), buffer.size(), &got);
  error = result == 1 ? error_code() : ErrorOf(result, errno);
  return got;
}

std::size_t TlsTransport::TryWriteSome(asio::const_buffer buffer, error_code& error) {
  ERR_clear_error();
  errno = 0;
  std::size_t sent = 0;
  const int result = SSL_write_ex(session_.get(), buffer.data(), buffer.size(), &sent);
  error = result == 1 ? error_code() : ErrorOf(result, errno);
  return sent;
}

void TlsTransport::AsyncReadSome(asio::mutable_buffer buffer, Completion done) {
  RetryWhenReady([this, buffer](error_code& error) { return TryReadSome(buffer, error); },
                 std::move(done));
}

void TlsTransport::AsyncWriteSome(asio::const_buffer buffer, Completion done) {
  RetryWhenReady([this, buffer](error_code& error) { return TryWriteSome(buffer, error); },
                 std::move(done));
}

void TlsTransport::RetryWhenReady(Attempt attempt, Completion done) {
  socket_.async_wait(awaited_, [this, attempt = std::move(attempt),
                                done = std::move(done)](const error_code& waited) mutable {
    if (waited) {
      done(waited, 0);
      return;
    }
    error_code error;
    const std::size_t moved = attempt(error);
    if (error == asio::error::would_block) {
      RetryWhenReady(std::move(attempt), std::move(done));
      return;
    }
    done(error, moved);
  });
}

bool TlsTransport::PeerHasLeft() {
  // Anything OpenSSL holds unread (a record, an alert) came unasked, as would bytes on the socket.
  return SSL_has_pending(session_.get()) == 1 || IdleSocketHasNews(socket_);
}

bool TlsTransport::IsEndOfStream(const error_code& error) const {
  // Many servers close without close_notify; a cut body is still caught by its length or by
  // the archive check.
  return error == asio::error::eof || IsUnexpectedEof(error);
}

}  // namespace keepstow
