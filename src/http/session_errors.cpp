/*
 * Builds the errors the session throws and reads how long a server asks us to wait. System
 * failures go through SocketErrorFrom, which turns resolver and errno codes into a SocketError
 * whose message and Number() carry the same number. The two fixed errors, timeout and unknown
 * host, are also raised directly by code that detects those cases itself.
 */
#include "http/session_errors.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/system_error_text.h"
#include "http/http_date.h"
#include "http/http_text.h"

namespace keepstow {

SocketError::SocketError(int number, const Win1251Text& description)
    : KeepstowError("Socket Error # " + Win1251Text(number) + "\r\n" + description),
      number_(number) {}

ConnectionClosedGracefully::ConnectionClosedGracefully()
    : KeepstowError("Connection Closed Gracefully.") {}

HttpStatusError::HttpStatusError(const std::string& statusLine, int code,
                                 std::optional<std::chrono::seconds> retryAfter)
    : KeepstowError(VisibleText(statusLine)), code_(code), retryAfter_(retryAfter) {}

std::optional<std::chrono::seconds> RetryAfterSeconds(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  long long seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The number must fill the whole value: "120" is 120 seconds, while "12 Jan" stops at the blank
  // and is tried as a date.
  if (!value.empty() && error == std::errc() && end == value.data() + value.size()) {
    if (seconds < 0) return std::nullopt;
    return std::chrono::seconds(seconds);
  }
  // A number too large for the clock still means "much later".
  if (error == std::errc::result_out_of_range) return std::chrono::seconds::max();
  const auto date = ParseHttpDate(value);
  if (!date) return std::nullopt;
  // Rounded up so that the wait does not end before the date: 2.3 seconds left count as 3.
  const auto left =
      std::chrono::ceil<std::chrono::seconds>(*date - std::chrono::system_clock::now());
  return std::max(left, std::chrono::seconds(0));
}

SocketError TimedOutError() {
  return SocketError(socket_errors::kTimedOut, Win1251Text("Connection timed out."));
}

SocketError HostNotFoundError() {
  return SocketError(socket_errors::kHostNotFound, Win1251Text("Host not found."));
}

SocketError SocketErrorFrom(const boost::system::error_code& error) {
  // Resolver codes have a numbering of their own that can coincide with errno values, so the
  // category is tested before the value.
  if (error.category() == boost::asio::error::get_netdb_category() ||
      error.category() == boost::asio::error::get_addrinfo_category()) {
    return HostNotFoundError();
  }
  switch (error.value()) {
    case ECONNREFUSED:
      return SocketError(socket_errors::kConnectionRefused, Win1251Text("Connection refused."));
    // The same error as when the connection's own timer runs out, so callers handle both alike.
    case ETIMEDOUT: return TimedOutError();
    case EHOSTUNREACH:
      return SocketError(socket_errors::kNoRoute, Win1251Text("No route to host."));
    case ENETUNREACH:
      return SocketError(socket_errors::kNetworkUnreachable,
                         Win1251Text("Network is unreachable."));
    case ECONNRESET:
      return SocketError(socket_errors::kConnectionReset, Win1251Text("Connection reset by peer."));
    // EPIPE ends up here and so keeps the number that kBrokenPipe holds.
    default: return SocketError(error.value(), SystemErrorText(error.value()));
  }
}

}  // namespace keepstow
