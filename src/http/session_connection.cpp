#include "http/session_connection.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/ascii_text.h"
#include "base/errors.h"
#include "base/host_name.h"
#include "http/client_tls_context.h"
#include "http/session_errors.h"
#include "http/tcp_transport.h"
#include "http/tls_transport.h"

namespace keepstow {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                    [](char a, char b) { return a == AsciiLower(b); });
}

// Names under "invalid" never resolve (RFC 6761), so they are answered without asking a
// name server at all.
bool IsReservedInvalidName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return EndsWithNoCase("." + std::string(host), ".invalid");
}

bool IsServer(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  if (address.is_v4()) return IsServerAddress(address.to_v4().to_bytes());
  return !address.is_unspecified();
}

// The system's resolver cannot be interrupted, so it runs on a thread of its own that is left
// to finish alone when a name server does not answer in time: a lookup must not hold us
// longer than a silent panel would.
std::vector<tcp::endpoint> LookupWithin(const std::string& host, std::uint16_t port,
                                        std::chrono::milliseconds timeLimit,
                                        const std::stop_token& stop) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable_any finished;
    bool done = false;
    error_code error;
    std::vector<tcp::endpoint> endpoints;
  };
  const auto outcome = std::make_shared<Outcome>();
  std::thread([outcome, host, port] {
    asio::io_context io;
    tcp::resolver resolver(io);
    error_code error;
    const auto results =
        resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
    std::vector<tcp::endpoint> endpoints;
    if (!error) {
      for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }
    const std::lock_guard lock(outcome->mutex);
    outcome->error = error;
    outcome->endpoints = std::move(endpoints);
    outcome->done = true;
    outcome->finished.notify_all();
  }).detach();

  const auto expiry = std::chrono::steady_clock::now() + timeLimit;
  std::unique_lock lock(outcome->mutex);
  while (!outcome->done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= expiry) throw TimedOutError();
    // A stop request wakes the wait: the lookup's thread is left to finish alone.
    if (outcome->finished.wait_until(lock, stop, expiry, [&] { return outcome->done; })) break;
    if (stop.stop_requested()) throw RunStopped();
  }
  if (outcome->error) throw SocketErrorFrom(outcome->error);
  if (outcome->endpoints.empty()) throw HostNotFoundError();
  return outcome->endpoints;
}

}  // namespace

SessionConnection::SessionConnection(std::chrono::milliseconds timeLimit, std::stop_token stop,
                                     NameLookup lookup)
    : timeLimit_(timeLimit),
      stop_(std::move(stop)),
      lookup_(std::move(lookup)),
      socket_(io_),
      timer_(io_) {}

SessionConnection::~SessionConnection() {
  Close();
}

template <class StartOperation>
error_code SessionConnection::RunUntil(Clock::time_point expiry, StartOperation start,
                                       std::size_t* transferred) {
  error_code result = asio::error::would_block;
  bool timedOut = false;
  timer_.expires_at(expiry);
  timer_.async_wait([&](const error_code& error) {
    if (!error) {
      timedOut = true;
      error_code ignored;
      socket_.cancel(ignored);
    }
  });
  start([&](const error_code& error, std::size_t bytes = 0) {
    result = error;
    if (transferred) *transferred = bytes;
    timer_.cancel();
  });
  {
    // Called on the thread that asks for the stop: the cancel is posted to run on ours. A post
    // that comes too late for this operation cancels nothing, and every later call fails at
    // once anyway.
    const std::stop_callback onStop(stop_, [this] {
      asio::post(io_, [this] {
        error_code ignored;
        socket_.cancel(ignored);
        timer_.cancel();
      });
    });
    RunOperation();
  }
  FailIfStopped();
  if (result && timedOut) throw TimedOutError();
  return result;
}

void SessionConnection::RunOperation() {
  io_.restart();
  io_.run();
}

std::vector<tcp::endpoint> SessionConnection::Lookup(const std::string& host, std::uint16_t port) {
  if (host.size() == 9 && EndsWithNoCase(host, "localhost")) {
    return {tcp::endpoint(asio::ip::address_v4::loopback(), port)};
  }
  // An address is read here, strictly; only a name, which no resolver can take for a number,
  // is looked up.
  if (const std::optional<Ipv4Bytes> address = StrictIpv4Address(host)) {
    if (!IsServerAddress(*address)) throw HostNotFoundError();
    return {tcp::endpoint(asio::ip::address_v4(*address), port)};
  }
  if (!IsLookupName(host) || IsReservedInvalidName(host)) throw HostNotFoundError();

  FailPastDeadline();
  std::vector<tcp::endpoint> endpoints;
  if (lookup_) {
    for (const asio::ip::address& address : lookup_(host)) endpoints.emplace_back(address, port);
  } else {
    endpoints = LookupWithin(
        host, port, std::chrono::ceil<std::chrono::milliseconds>(SetUpExpiry() - Clock::now()),
        stop_);
  }
  // A name server that blocks a name answers 0.0.0.0, which would reach this very machine.
  std::erase_if(endpoints, [](const tcp::endpoint& endpoint) { return !IsServer(endpoint); });
  if (endpoints.empty()) throw HostNotFoundError();
  return endpoints;
}

void SessionConnection::Open(Channel channel, const std::string& host, std::uint16_t port,
                             std::optional<std::chrono::milliseconds> timeLimit) {
  Close();
  FailIfStopped();
  struct RestoredLimit {
    std::chrono::milliseconds& limit;
    std::chrono::milliseconds saved;
    ~RestoredLimit() { limit = saved; }
  } restored{timeLimit_, timeLimit_};
  timeLimit_ = timeLimit.value_or(timeLimit_);
  const std::vector<tcp::endpoint> endpoints = Lookup(host, port);
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    try {
      ConnectTo(endpoints[i]);
      break;
    } catch (const SocketError&) {
      Close();
      if (i + 1 == endpoints.size()) throw;
    } catch (...) {
      Close();
      throw;
    }
  }
  try {
    if (channel == Channel::Tls) {
      StartTls(host);
    } else {
      transport_ = std::make_unique<TcpTransport>(socket_);
    }
  } catch (...) {
    Close();
    throw;
  }
  channel_ = channel;
  host_ = host;
  port_ = port;
}

void SessionConnection::StartTls(const std::string& host) {
  if (!tlsContext_) tlsContext_ = SharedClientTlsContext();
  auto tls = std::make_unique<TlsTransport>(socket_, *tlsContext_, host);
  const error_code error = RunUntil(SetUpExpiry(), [&](auto done) {
    tls->AsyncHandshake([done](const error_code& result) mutable { done(result); });
  });
  if (error) {
    const KeepstowError failure = tls->HandshakeFailure(error);
    if (tls->CertificateRefused()) throw CertificateRefused(failure.Message());
    throw TlsHandshakeFailed(failure.Message());
  }
  transport_ = std::move(tls);
}

void SessionConnection::ConnectTo(const tcp::endpoint& endpoint) {
  error_code error;
  socket_.open(endpoint.protocol(), error);
  if (error) throw SocketErrorFrom(error);
  FailPastDeadline();
  error =
      RunUntil(SetUpExpiry(), [&](auto done) { socket_.async_connect(endpoint, std::move(done)); });
  if (error) throw SocketErrorFrom(error);
  // From here on reads and writes are tried at once and only wait when nothing is ready.
  socket_.non_blocking(true, error);
  if (error) throw SocketErrorFrom(error);
}

void SessionConnection::Close() noexcept {
  // No close_notify: the connection is dropped, not ended, and the peer need not answer.
  transport_.reset();
  error_code ignored;
  socket_.close(ignored);
  channel_ = Channel::Plain;
  watchingProgress_ = false;
  host_.clear();
  port_ = 0;
}

bool SessionConnection::PeerHasLeft() {
  return !transport_ || transport_->PeerHasLeft();
}

SessionConnection::Clock::time_point SessionConnection::SetUpExpiry() const {
  const Clock::time_point expiry = Clock::now() + timeLimit_;
  return deadline_ ? std::min(expiry, *deadline_) : expiry;
}

SessionConnection::Clock::time_point SessionConnection::WaitExpiry() const {
  Clock::time_point expiry = SetUpExpiry();
  if (watchingProgress_ && progressDeadline_) expiry = std::min(expiry, *progressDeadline_);
  return expiry;
}

// Checked before every read and write too: a panel that sends without pause never makes us
// wait, so only this ends it.
void SessionConnection::FailPastDeadline() const {
  FailIfStopped();
  if (deadline_ && Clock::now() >= *deadline_) throw TimedOutError();
}

void SessionConnection::FailIfStopped() const {
  if (stop_.stop_requested()) throw RunStopped();
}

void SessionConnection::WatchProgress() {
  watchingProgress_ = true;
  progressDeadline_.reset();
  bytesSinceProgress_ = 0;
}

void SessionConnection::NoteProgress(std::size_t bytes) {
  bytesSinceProgress_ += bytes;
  // The window opens with the first byte and moves on only once enough has come.
  if (!progressDeadline_ || bytesSinceProgress_ >= kProgressBytes) {
    progressDeadline_ = Clock::now() + timeLimit_;
    if (bytesSinceProgress_ >= kProgressBytes) bytesSinceProgress_ = 0;
  }
}

void SessionConnection::WriteAll(std::string_view bytes) {
  FailPastDeadline();
  while (!bytes.empty()) {
    const asio::const_buffer buffer(bytes.data(), bytes.size());
    error_code error;
    std::size_t sent = transport_->TryWriteSome(buffer, error);
    if (error == asio::error::would_block) {
      error = RunUntil(
          WaitExpiry(), [&](auto done) { transport_->AsyncWriteSome(buffer, std::move(done)); },
          &sent);
    }
    if (error) throw SocketErrorFrom(error);
    bytes.remove_prefix(sent);
  }
}

std::size_t SessionConnection::ReadSome(char* data, std::size_t size) {
  FailPastDeadline();
  const asio::mutable_buffer buffer(data, size);
  error_code error;
  std::size_t got = transport_->TryReadSome(buffer, error);
  if (error == asio::error::would_block) {
    error = RunUntil(
        WaitExpiry(), [&](auto done) { transport_->AsyncReadSome(buffer, std::move(done)); }, &got);
  }
  if (transport_->IsEndOfStream(error)) return 0;
  if (error) throw SocketErrorFrom(error);
  bytesRead_ += got;
  if (watchingProgress_) NoteProgress(got);
  return got;
}

}  // namespace keepstow
