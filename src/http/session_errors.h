#pragma once

#include <boost/system/error_code.hpp>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace keepstow {

// A failure of the socket layer, numbered as on Windows Sockets so that messages read the
// same on every platform: "Socket Error # <number>\r\n<description>".
class SocketError : public KeepstowError {
 public:
  SocketError(int number, const Win1251Text& description);
  int Number() const noexcept { return number_; }

 private:
  int number_;
};

// The control panel closed the connection before the response was complete.
class ConnectionClosedGracefully : public KeepstowError {
 public:
  ConnectionClosedGracefully();
};

// The final response had a failure status; what() is its status line as received, with any
// control characters shown as "?". A busy server's Retry-After (seconds, or a date made into
// the seconds from now) says when to come back.
class HttpStatusError : public KeepstowError {
 public:
  HttpStatusError(const std::string& statusLine, int code,
                  std::optional<std::chrono::seconds> retryAfter = std::nullopt);
  int Code() const noexcept { return code_; }  // -1 when the status line holds no number
  std::optional<std::chrono::seconds> RetryAfter() const noexcept { return retryAfter_; }

 private:
  int code_;
  std::optional<std::chrono::seconds> retryAfter_;
};

// A Retry-After value as the seconds to wait from now: delay-seconds or an HTTP date (a date
// gone by waits nothing). Nothing for a value that is neither.
std::optional<std::chrono::seconds> RetryAfterSeconds(std::string_view value);

// A TLS handshake that failed: the peer's certificate did not pass the check, or it failed
// otherwise (the peer speaks no TLS, or left). what() is the message for the user.
class CertificateRefused : public KeepstowError {
 public:
  using KeepstowError::KeepstowError;
};
class TlsHandshakeFailed : public KeepstowError {
 public:
  using KeepstowError::KeepstowError;
};

// The numbers used for the failures that users meet most.
namespace socket_errors {
inline constexpr int kHostNotFound = 11001;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kTimedOut = 10060;
inline constexpr int kNoRoute = 10065;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kConnectionReset = 10054;
// Written to a connection the peer had already closed; the system's own number and text.
inline constexpr int kBrokenPipe = EPIPE;
}  // namespace socket_errors

SocketError TimedOutError();
SocketError HostNotFoundError();

// Maps a resolver or socket error onto the Windows Sockets numbering; unknown errno values
// keep their own number and the system's description.
SocketError SocketErrorFrom(const boost::system::error_code& error);

}  // namespace keepstow
