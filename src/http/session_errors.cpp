#include "http/session_errors.h"

#include <boost/asio/error.hpp>
#include <cerrno>
#include <cstring>

#include "http/http_text.h"
#include "base/system_error_text.h"

namespace keepstow {

SocketError::SocketError(int number, const std::string& description)
    : KeepstowError("Socket Error # " + std::to_string(number) + "\r\n" + description),
      number_(number) {}

ConnectionClosedGracefully::ConnectionClosedGracefully()
    : KeepstowError("Connection Closed Gracefully.") {}

HttpStatusError::HttpStatusError(const std::string& statusLine, int code)
    : KeepstowError(VisibleText(statusLine)), code_(code) {}

SocketError TimedOutError() {
  return SocketError(socket_errors::kTimedOut, "Connection timed out.");
}

SocketError HostNotFoundError() {
  return SocketError(socket_errors::kHostNotFound, "Host not found.");
}

SocketError SocketErrorFrom(const boost::system::error_code& error) {
  if (error.category() == boost::asio::error::get_netdb_category() ||
      error.category() == boost::asio::error::get_addrinfo_category()) {
    return HostNotFoundError();
  }
  switch (error.value()) {
    case ECONNREFUSED: return SocketError(socket_errors::kConnectionRefused, "Connection refused.");
    case ETIMEDOUT: return TimedOutError();
    case EHOSTUNREACH: return SocketError(socket_errors::kNoRoute, "No route to host.");
    case ENETUNREACH:
      return SocketError(socket_errors::kNetworkUnreachable, "Network is unreachable.");
    case ECONNRESET:
      return SocketError(socket_errors::kConnectionReset, "Connection reset by peer.");
    default: return SocketError(error.value(), SystemErrorText(error.value()));
  }
}

}  // namespace keepstow
