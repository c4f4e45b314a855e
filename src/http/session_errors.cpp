#include "http/session_errors.h"

#include <boost/asio/error.hpp>
#include <cerrno>
#include <cstring>

#include "http/http_text.h"
#include "base/system_error_text.h"

namespace keepstow {

SocketError::SocketError(int number, const Win1251Text& description)
    : KeepstowError("Socket Error # " + Win1251Text(number) + "\r\n" + description),
      number_(number) {}

ConnectionClosedGracefully::ConnectionClosedGracefully()
    : KeepstowError("Connection Closed Gracefully.") {}

HttpStatusError::HttpStatusError(const std::string& statusLine, int code)
    : KeepstowError(VisibleText(statusLine)), code_(code) {}

SocketError TimedOutError() {
  return SocketError(socket_errors::kTimedOut, Win1251Text("Connection timed out."));
}

SocketError HostNotFoundError() {
  return SocketError(socket_errors::kHostNotFound, Win1251Text("Host not found."));
}

SocketError SocketErrorFrom(const boost::system::error_code& error) {
  if (error.category() == boost::asio::error::get_netdb_category() ||
      error.category() == boost::asio::error::get_addrinfo_category()) {
    return HostNotFoundError();
  }
  switch (error.value()) {
    case ECONNREFUSED:
      return SocketError(socket_errors::kConnectionRefused, Win1251Text("Connection refused."));
    case ETIMEDOUT: return TimedOutError();
    case EHOSTUNREACH:
      return SocketError(socket_errors::kNoRoute, Win1251Text("No route to host."));
    case ENETUNREACH:
      return SocketError(socket_errors::kNetworkUnreachable,
                         Win1251Text("Network is unreachable."));
    case ECONNRESET:
      return SocketError(socket_errors::kConnectionReset, Win1251Text("Connection reset by peer."));
    default: return SocketError(error.value(), SystemErrorText(error.value()));
  }
}

}  // namespace keepstow
