#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <string>
#include <vector>

namespace keepstow::demo_panel {

// Makes a throw-away authority and a certificate for "localhost" and the listen addresses,
// writes them to dir (ca.pem, server.pem, server-key.pem) and returns the server's TLS
// settings with that certificate.
boost::asio::ssl::context MakePanelTls(const std::string& dir,
                                       const std::vector<boost::asio::ip::tcp::endpoint>& listen);

}  // namespace keepstow::demo_panel
