#pragma once

#include <boost/asio/ip/address.hpp>
#include <functional>
#include <string>
#include <vector>

namespace keepstow {

// Finds the addresses of a host name. Asked only about names, never about an address: an IPv4
// address is read by the connection itself. The system's resolver unless one is given; a test
// gives one that maps names to loopback addresses.
using NameLookup = std::function<std::vector<boost::asio::ip::address>(const std::string& name)>;

}  // namespace keepstow
