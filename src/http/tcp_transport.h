#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "http/transport.h"

namespace keepstow {

// Plain HTTP: the socket itself, non-blocking, so reads and writes are tried at once.
class TcpTransport : public Transport {
 public:
  explicit TcpTransport(boost::asio::ip::tcp::socket& socket) : socket_(socket) {}

  std::size_t TryReadSome(boost::asio::mutable_buffer buffer,
                          boost::system::error_code& error) override;
  std::size_t TryWriteSome(boost::asio::const_buffer buffer,
                           boost::system::error_code& error) override;
  void AsyncReadSome(boost::asio::mutable_buffer buffer, Completion done) override;
  void AsyncWriteSome(boost::asio::const_buffer buffer, Completion done) override;
  bool PeerHasLeft() override;
  bool IsEndOfStream(const boost::system::error_code& error) const override;

 private:
  boost::asio::ip::tcp::socket& socket_;
};

// A peek at an idle socket: anything but "nothing yet" means the peer is gone or out of step.
bool IdleSocketHasNews(boost::asio::ip::tcp::socket& socket);

}  // namespace keepstow
