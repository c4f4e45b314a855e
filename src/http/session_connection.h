#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "http/byte_source.h"
#include "http/channel.h"
#include "http/name_lookup.h"
#include "http/transport.h"

namespace keepstow {

// One TCP connection of the session, plain or with TLS over it. Every call blocks the caller
// until done, but never longer than the time limit for the name lookup, the connection
// attempt, the TLS handshake or each wait for the peer; failures raise SocketError, or the
// TLS failure messages for a refused certificate or handshake. A stop requested on the token,
// from any thread, ends any wait at once and the call raises RunStopped.
class SessionConnection : public ByteSource {
 public:
  explicit SessionConnection(std::chrono::milliseconds timeLimit, std::stop_token stop = {},
                             NameLookup lookup = {});
  ~SessionConnection() override;
  SessionConnection(const SessionConnection&) = delete;
  SessionConnection& operator=(const SessionConnection&) = delete;

  // A time limit of its own bounds this opening alone (a quick try of a port that may be dead).
  // A host that is neither a server's strict IPv4 address nor a lookup name (see host_name.h)
  // is not found, and nothing is asked of a resolver.
  void Open(Channel channel, const std::string& host, std::uint16_t port,
            std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
  void Close() noexcept;
  bool IsOpen() const { return socket_.is_open(); }
  Channel Kind() const { return channel_; }
  const std::string& Host() const { return host_; }
  std::uint16_t Port() const { return port_; }

  // True when the peer has closed or reset the idle connection, or sent something unasked.
  bool PeerHasLeft();

  // Bounds a whole response, not only each wait: from the first byte read after WatchProgress
  // until StopWatchingProgress, every kProgressBytes must arrive within the time limit, or
  // the next wait fails as timed out. A peer sending a byte now and then cannot hold us.
  static constexpr std::size_t kProgressBytes = 1024;
  void WatchProgress();
  void StopWatchingProgress() { watchingProgress_ = false; }

  // Bytes read from the peer over every connection so far: whether an answer has begun.
  std::uint64_t BytesRead() const { return bytesRead_; }

  void WriteAll(std::string_view bytes);
  // Some bytes, at most size; 0 when the peer has closed the connection.
  std::size_t ReadSome(char* data, std::size_t size) override;

  using Clock = boost::asio::steady_timer::clock_type;
  // A point in time past which every call fails as timed out, whatever the time limit of
  // each wait; none by default.
  void SetDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  const std::optional<Clock::time_point>& Deadline() const { return deadline_; }

 private:
  // Runs the started operation to its end (or to its cancel by the time limit or a stop).
  void RunOperation();
  std::vector<boost::asio::ip::tcp::endpoint> Lookup(const std::string& host, std::uint16_t port);
  void ConnectTo(const boost::asio::ip::tcp::endpoint& endpoint);
  void StartTls(const std::string& host);
  Clock::time_point WaitExpiry() const;
  // When a wait for the resolver, the connection or the handshake gives up.
  Clock::time_point SetUpExpiry() const;
  void FailPastDeadline() const;
  void FailIfStopped() const;
  void NoteProgress(std::size_t bytes);

  // Runs one operation on the socket to its end, or cancels it at the expiry and fails as
  // timed out. The operation's bytes go to transferred.
  template <class StartOperation>
  boost::system::error_code RunUntil(Clock::time_point expiry, StartOperation start,
                                     std::size_t* transferred = nullptr);

  std::chrono::milliseconds timeLimit_;
  std::stop_token stop_;
  NameLookup lookup_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  // Taken on the first TLS connection, so that a plain panel never loads the trust store.
  std::shared_ptr<boost::asio::ssl::context> tlsContext_;
  std::unique_ptr<Transport> transport_;
  Channel channel_ = Channel::Plain;
  std::string host_;
  std::uint16_t port_ = 0;

  bool watchingProgress_ = false;
  std::optional<Clock::time_point> progressDeadline_;
  std::size_t bytesSinceProgress_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace keepstow
