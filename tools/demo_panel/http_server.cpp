/*
 * Opens listening sockets and keeps one accept pending on each. Every accepted socket goes to a
 * shared Connection along with the TLS settings of its listener, and the accept is then started
 * again.
 */
#include "http_server.h"

#include <memory>

namespace keepstow::demo_panel {

namespace asio = boost::asio;
using asio::ip::tcp;

tcp::endpoint HttpServer::Listen(const tcp::endpoint& endpoint, asio::ssl::context* tls) {
  tcp::acceptor& acceptor = acceptors_.emplace_back(io_);
  acceptor.open(endpoint.protocol());
  // A restarted panel can take its port again while old connections sit in TIME_WAIT.
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  Accept(acceptor, tls);
  return acceptor.local_endpoint();
}

void HttpServer::Accept(tcp::acceptor& acceptor, asio::ssl::context* tls) {
  acceptor.async_accept([this, &acceptor, tls](boost::system::error_code error,
                                               tcp::socket socket) {
    // An aborted accept ends the chain. After any other error no Connection is made, but accepting
    // goes on.
    if (error == asio::error::operation_aborted) return;
    if (!error) std::make_shared<Connection>(std::move(socket), context_, tls)->Start();
    Accept(acceptor, tls);
  });
}

}  // namespace keepstow::demo_panel
