#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace keepstow::testing {

namespace {

// The Content-Length a request's head announces (a POST's body); 0 without one.
std::size_t BodyLength(std::string head) {
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t at = head.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

Exchange& Exchange::Send(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes)});
  return *this;
}
Exchange& Exchange::Trickle(std::string bytes, std::size_t pieceSize,
                            std::chrono::milliseconds gap) {
  steps_.push_back({Step::Kind::Trickle, std::move(bytes), pieceSize, gap});
  return *this;
}
Exchange& Exchange::Repeat(std::string bytes) {
  steps_.push_back({Step::Kind::Repeat, std::move(bytes)});
  return *this;
}
Exchange& Exchange::AwaitRelease() {
  steps_.push_back({Step::Kind::AwaitRelease, {}});
  return *this;
}
Exchange& Exchange::Close() {
  steps_.push_back({Step::Kind::Close, {}});
  return *this;
}
Exchange& Exchange::Reset() {
  steps_.push_back({Step::Kind::Reset, {}});
  return *this;
}

Exchange& Exchange::AskForCertificate() {
  steps_.push_back({Step::Kind::AskForCertificate, {}});
  return *this;
}

Exchange& Exchange::Stall() {
  steps_.push_back({Step::Kind::Stall, {}});
  return *this;
}

ScriptedPeer::ScriptedPeer(const std::string& ipv4Address, std::uint16_t port) {
  listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, ipv4Address.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("scripted peer: not an IPv4 address: " + ipv4Address);
  }
  address.sin_port = htons(port);
  const int on = 1;
  if (listener_.Valid()) ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t length = sizeof address;
  int pipeEnds[2];
  if (!listener_.Valid() ||
      ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.Get(), 16) != 0 ||
      ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    throw std::runtime_error("scripted peer: cannot listen on " + ipv4Address);
  }
  port_ = ntohs(address.sin_port);
  wakeRead_.Reset(pipeEnds[0]);
  wakeWrite_.Reset(pipeEnds[1]);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::ScriptedPeer(const ServerIdentity& identity) : ScriptedPeer() {
  // A client that leaves mid-write must not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  tlsContext_ = SSL_CTX_new(TLS_server_method());
  BIO* certificate = BIO_new_mem_buf(identity.certificatePem.data(),
                                     static_cast<int>(identity.certificatePem.size()));
  BIO* key = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
  X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  const bool ok = tlsContext_ != nullptr && x509 != nullptr && pkey != nullptr &&
                  SSL_CTX_use_certificate(tlsContext_, x509) == 1 &&
                  SSL_CTX_use_PrivateKey(tlsContext_, pkey) == 1;
  X509_free(x509);
  EVP_PKEY_free(pkey);
  BIO_free(certificate);
  BIO_free(key);
  if (!ok) throw std::runtime_error("scripted peer: bad server identity");
  SSL_CTX_set_mode(tlsContext_, SSL_MODE_ENABLE_PARTIAL_WRITE);
}

ScriptedPeer::~ScriptedPeer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  const char wake = 0;
  [[maybe_unused]] const auto written = ::write(wakeWrite_.Get(), &wake, 1);
  thread_.join();
  for (Connection& connection : connections_) {
    if (connection.fd.Valid()) CloseConnection(connection, false);
  }
  if (tlsContext_ != nullptr) SSL_CTX_free(tlsContext_);
}

void ScriptedPeer::Expect(const Exchange& exchange) {
  const std::lock_guard lock(mutex_);
  script_.push_back(exchange);
}

void ScriptedPeer::Respond(std::string bytes) {
  Expect(Exchange().Send(std::move(bytes)));
}

void ScriptedPeer::Greet(std::string bytes) {
  const std::lock_guard lock(mutex_);
  greeting_ = std::move(bytes);
}

void ScriptedPeer::Release() {
  {
    const std::lock_guard lock(mutex_);
    ++releases_;
  }
  released_.notify_all();
}

std::vector<ReceivedRequest> ScriptedPeer::Requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedPeer::RequestBytes() const {
  std::vector<std::string> bytes;
  for (const ReceivedRequest& request : Requests()) bytes.push_back(request.bytes);
  return bytes;
}

void ScriptedPeer::Serve() {
  for (;;) {
    std::vector<pollfd> watched = {{wakeRead_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
    std::vector<int> numbers;
    for (const Connection& connection : connections_) {
      if (connection.stalled) continue;
      watched.push_back({connection.fd.Get(), POLLIN, 0});
      numbers.push_back(connection.number);
    }
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    if (watched[1].revents != 0) Accept();
    for (std::size_t i = 2; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      const auto found =
          std::find_if(connections_.begin(), connections_.end(),
                       [&](const Connection& c) { return c.number == numbers[i - 2]; });
      if (found != connections_.end() && !Receive(*found)) {
        connections_.erase(
            std::find_if(connections_.begin(), connections_.end(),
                         [&](const Connection& c) { return c.number == numbers[i - 2]; }));
      }
    }
  }
}

void ScriptedPeer::Accept() {
  UniqueFd fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd.Valid()) return;
  Connection connection{std::move(fd), accepted_++, {}, false};
  std::string greeting;
  {
    const std::lock_guard lock(mutex_);
    greeting = greeting_;
  }
  if (!greeting.empty() && !SendAll(connection, greeting)) return;
  if (tlsContext_ != nullptr && !AcceptTls(connection)) return;
  connections_.push_back(std::move(connection));
}

bool ScriptedPeer::AcceptTls(Connection& connection) {
  // Short waits, so that a silent client cannot hold the peer when the test ends.
  const timeval step{0, 50000};
  ::setsockopt(connection.fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
  ::setsockopt(connection.fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
  connection.tls = SSL_new(tlsContext_);
  SSL_set_fd(connection.tls, connection.fd.Get());
  for (;;) {
    const int result = SSL_accept(connection.tls);
    if (result == 1) return true;
    const int error = SSL_get_error(connection.tls, result);
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || Stopping()) {
      CloseConnection(connection, false);
      return false;
    }
  }
}

long ScriptedPeer::ReadFrom(Connection& connection, char* buffer, std::size_t size) {
  if (connection.tls == nullptr) {
    const ssize_t got = ::recv(connection.fd.Get(), buffer, size, 0);
    return got > 0 ? got : -1;
  }
  const int got = SSL_read(connection.tls, buffer, static_cast<int>(size));
  if (got > 0) return got;
  // A record still incomplete, or only a handshake message: nothing for the script yet.
  const int error = SSL_get_error(connection.tls, got);
  return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
}

bool ScriptedPeer::Receive(Connection& connection) {
  char buffer[4096];
  do {
    const long got = ReadFrom(connection, buffer, sizeof buffer);
    if (got < 0) {
      CloseConnection(connection, false);
      return false;
    }
    connection.pending.append(buffer, static_cast<std::size_t>(got));
  } while (connection.tls != nullptr && SSL_pending(connection.tls) > 0);
  for (;;) {
    const std::size_t headEnd = connection.pending.find("\r\n\r\n");
    if (headEnd == std::string::npos) return true;
    const std::size_t end = headEnd + 4 + BodyLength(connection.pending.substr(0, headEnd + 4));
    if (connection.pending.size() < end) return true;
    Exchange exchange;
    bool scripted = false;
    {
      const std::lock_guard lock(mutex_);
      requests_.push_back({connection.number, connection.pending.substr(0, end)});
      if (!script_.empty()) {
        exchange = script_.front();
        script_.pop_front();
        scripted = true;
      }
    }
    connection.pending.erase(0, end);
    if (!scripted) {
      CloseConnection(connection, false);
      return false;
    }
    if (!Play(connection, exchange)) return false;
    if (connection.stalled) return true;
  }
}

bool ScriptedPeer::Play(Connection& connection, const Exchange& exchange) {
  for (const Exchange::Step& step : exchange.Steps()) {
    switch (step.kind) {
      case Exchange::Step::Kind::Send:
        if (!SendAll(connection, step.bytes)) return false;
        break;
      case Exchange::Step::Kind::Trickle:
        for (std::size_t at = 0; at < step.bytes.size(); at += step.pieceSize) {
          if (at > 0 && !Pause(step.gap)) {
            CloseConnection(connection, false);
            return false;
          }
          if (!SendAll(connection, std::string_view(step.bytes).substr(at, step.pieceSize))) {
            return false;
          }
        }
        break;
      case Exchange::Step::Kind::Repeat:
        while (SendAll(connection, step.bytes)) {
        }
        return false;
      case Exchange::Step::Kind::AwaitRelease:
        if (!AwaitRelease()) return true;
        break;
      case Exchange::Step::Kind::Close: CloseConnection(connection, false); return false;
      case Exchange::Step::Kind::Reset: CloseConnection(connection, true); return false;
      case Exchange::Step::Kind::Stall: connection.stalled = true; return true;
      case Exchange::Step::Kind::AskForCertificate:
        if (!AskForCertificate(connection)) return false;
        break;
    }
  }
  return true;
}

bool ScriptedPeer::AskForCertificate(Connection& connection) {
  if (connection.tls == nullptr) return true;
  // An optional certificate: the client may send none.
  SSL_set_verify(connection.tls, SSL_VERIFY_PEER, nullptr);
  if (SSL_verify_client_post_handshake(connection.tls) != 1) {
    ERR_clear_error();
    SendAll(connection, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    CloseConnection(connection, false);
    return false;
  }
  // Sends the request, then waits for the client's answer (its certificate, here none) before
  // going on, as a server does that needs it for the response.
  for (;;) {
    const int result = SSL_do_handshake(connection.tls);
    if (result == 1) break;
    const int error = SSL_get_error(connection.tls, result);
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || Stopping()) {
      CloseConnection(connection, false);
      return false;
    }
  }
  // Done when the client's answer has been read and taken: the server then hands it a new
  // session ticket, so a write follows the read.
  BIO* const wire = SSL_get_rbio(connection.tls);
  const std::uint64_t readBefore = BIO_number_read(wire);
  const std::uint64_t writtenBefore = BIO_number_written(wire);
  for (int tries = 0; tries < 200 && !Stopping(); ++tries) {
    char byte = 0;
    const int got = SSL_peek(connection.tls, &byte, 1);
    const int error = SSL_get_error(connection.tls, got);
    if (got <= 0 && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
    if (BIO_number_read(wire) > readBefore && BIO_number_written(wire) > writtenBefore) {
      return true;
    }
  }
  CloseConnection(connection, false);
  return false;
}

bool ScriptedPeer::Stopping() const {
  const std::lock_guard lock(mutex_);
  return stopping_;
}

bool ScriptedPeer::SendAll(Connection& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    if (Stopping()) {
      CloseConnection(connection, false);
      return false;
    }
    if (connection.tls != nullptr) {
      const int n = SSL_write(connection.tls, bytes.data(), static_cast<int>(bytes.size()));
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      const int error = SSL_get_error(connection.tls, n);
      if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) continue;
      CloseConnection(connection, false);
      return false;
    }
    // Waits in short steps, so that a client that stops reading cannot hold the peer's end.
    pollfd writable{connection.fd.Get(), POLLOUT, 0};
    if (::poll(&writable, 1, 50) == 0) continue;
    const ssize_t n =
        ::send(connection.fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // the client has gone
      CloseConnection(connection, false);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ScriptedPeer::Pause(std::chrono::milliseconds gap) {
  std::unique_lock lock(mutex_);
  return !released_.wait_for(lock, gap, [&] { return stopping_; });
}

bool ScriptedPeer::AwaitRelease() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return releases_ > 0 || stopping_; });
  if (stopping_) return false;
  --releases_;
  return true;
}

void ScriptedPeer::CloseConnection(Connection& connection, bool reset) {
  if (connection.tls != nullptr) {
    SSL_free(connection.tls);
    connection.tls = nullptr;
  }
  if (reset) {
    const linger abortive{1, 0};
    ::setsockopt(connection.fd.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  connection.fd.Reset();
  const std::lock_guard lock(mutex_);
  ++closed_;
  closed_changed_.notify_all();
}

void ScriptedPeer::AwaitClosedConnections(int count) {
  std::unique_lock lock(mutex_);
  closed_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_ >= count; });
}

}  // namespace keepstow::testing
