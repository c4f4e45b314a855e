#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <list>
#include <vector>

#include "connection.h"

namespace keepstow::demo_panel {

// The panel's listening sockets: each accepted connection is served on the same io_context.
class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, PanelContext& context) : io_(io), context_(context) {}

  // Binds and starts accepting; returns the bound endpoint (with the port picked for port 0).
  // With tls, every connection there speaks TLS. Throws boost::system::system_error when the
  // address cannot be bound.
  boost::asio::ip::tcp::endpoint Listen(const boost::asio::ip::tcp::endpoint& endpoint,
                                        boost::asio::ssl::context* tls = nullptr);

 private:
  void Accept(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::ssl::context* tls);

  boost::asio::io_context& io_;
  PanelContext& context_;
  std::list<boost::asio::ip::tcp::acceptor> acceptors_;  // stable addresses for the handlers
};

}  // namespace keepstow::demo_panel
