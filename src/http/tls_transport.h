#pragma once

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <string>

#include "base/errors.h"
#include "http/transport.h"

namespace keepstow {

// The client's TLS settings: TLS 1.2 or newer, the peer's certificate always checked against
// the system's trust store (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR count).
boost::asio::ssl::context MakeClientTlsContext();

// HTTPS: TLS straight over the connection's non-blocking socket. The server's name goes out
// with the greeting and its certificate must be for that name, or for that address when the
// host is an IP address.
class TlsTransport : public Transport {
 public:
  TlsTransport(boost::asio::ip::tcp::socket& socket, boost::asio::ssl::context& context,
               const std::string& host);

  void AsyncHandshake(std::function<void(const boost::system::error_code&)> done);
  // The user's message for a failed handshake: the certificate refused, or any other failure.
  KeepstowError HandshakeFailure(const boost::system::error_code& error);
  // True when the handshake failed because the peer's certificate did not pass the check.
  bool CertificateRefused() const;

  std::size_t TryReadSome(boost::asio::mutable_buffer buffer,
                          boost::system::error_code& error) override;
  std::size_t TryWriteSome(boost::asio::const_buffer buffer,
                           boost::system::error_code& error) override;
  void AsyncReadSome(boost::asio::mutable_buffer buffer, Completion done) override;
  void AsyncWriteSome(boost::asio::const_buffer buffer, Completion done) override;
  bool PeerHasLeft() override;
  bool IsEndOfStream(const boost::system::error_code& error) const override;

 private:
  // One try of an OpenSSL call: the bytes it moved, would_block in error when it must wait.
  using Attempt = std::function<std::size_t(boost::system::error_code&)>;
  struct FreeSession {
    void operator()(SSL* session) const { SSL_free(session); }
  };

  boost::system::error_code ErrorOf(int result, int systemError);
  // Waits for the socket to be ready as OpenSSL last asked, then tries again until done.
  void RetryWhenReady(Attempt attempt, Completion done);

  boost::asio::ip::tcp::socket& socket_;
  std::unique_ptr<SSL, FreeSession> session_;
  std::string host_;
  // What OpenSSL waits for: a TLS read may have to write (and the other way round).
  boost::asio::ip::tcp::socket::wait_type awaited_ = boost::asio::ip::tcp::socket::wait_write;
};

}  // namespace keepstow
