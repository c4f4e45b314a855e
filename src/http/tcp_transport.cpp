/*
 * Passes reads and writes straight to a borrowed TCP socket: the Try calls move what they can at
 * once, the Async ones leave the waiting to Asio. The peek at an idle socket is a free function
 * that the TLS transport calls as well.
 */
#include "http/tcp_transport.h"

#include <boost/asio/error.hpp>

namespace keepstow {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

std::size_t TcpTransport::TryReadSome(asio::mutable_buffer buffer, error_code& error) {
  const std::size_t got = socket_.read_some(buffer, error);
  // Transport promises would_block alone, so the other code for the same state is folded into it.
  if (error == asio::error::try_again) error = asio::error::would_block;
  return got;
}

std::size_t TcpTransport::TryWriteSome(asio::const_buffer buffer, error_code& error) {
  const std::size_t sent = socket_.write_some(buffer, error);
  if (error == asio::error::try_again) error = asio::error::would_block;
  return sent;
}

void TcpTransport::AsyncReadSome(asio::mutable_buffer buffer, Completion done) {
  socket_.async_read_some(buffer, std::move(done));
}

void TcpTransport::AsyncWriteSome(asio::const_buffer buffer, Completion done) {
  socket_.async_write_some(buffer, std::move(done));
}

bool TcpTransport::PeerHasLeft() {
  return IdleSocketHasNews(socket_);
}

bool TcpTransport::IsEndOfStream(const error_code& error) const {
  return error == asio::error::eof;
}

bool IdleSocketHasNews(tcp::socket& socket) {
  char byte = 0;
  error_code error;
  // Peeking leaves the byte unread. A close gives eof, a reset its own error and a waiting byte no
  // error, so all three count as news.
  socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
  return error != asio::error::would_block && error != asio::error::try_again;
}

}  // namespace keepstow
