#include "support/site_list_lines.h"

#include <cstddef>

namespace keepstow::testing {

namespace {

// Written out here rather than taken from the list's own code, so that a fault there shows.
std::string Column(const std::string& value, std::size_t width) {
  std::string padded = value.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

}  // namespace

std::string SiteLine(const std::string& url, const std::string& login,
                     const std::string& password) {
  return Column(url, 80) + Column(login, 40) + Column(password, 40) + "\r\n";
}

}  // namespace keepstow::testing
