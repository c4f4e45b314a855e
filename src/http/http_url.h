#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keepstow {

// An address split the simple way the session needs: nothing is decoded or checked beyond
// the port, and the fragment is dropped because it never goes on the wire.
struct HttpUrl {
  std::string scheme;  // lower case; "http" when the address names none
  std::string host;    // as it stands in the address
  std::uint16_t port = 80;
  std::string target;  // path and query exactly as they stand, "/" when there is no path
  std::string path;    // target without its query

  std::string Origin() const;      // scheme://host:port
  std::string HostHeader() const;  // host, with ":port" unless it is the scheme's default
  std::string Text() const;        // scheme://host:port followed by the target
};

struct QueryParameter {
  std::string name;
  std::string value;  // any bytes
};

// An address made from its parts rather than parsed from text: each query name and value is
// percent-encoded once, so that no byte of them can end the value, start another or split
// the request line. The path goes as it is.
HttpUrl MakeHttpUrl(std::string scheme, std::string host, std::uint16_t port, std::string path,
                    const std::vector<QueryParameter>& query = {});

// The host and port end at the first "/" or "?"; a "user:password@" before the host is
// dropped. Throws KeepstowError "'<text>' is not a valid integer value" when the port is no
// number.
HttpUrl ParseHttpUrl(std::string_view url);

// The absolute address a Location header points to, read against the request it answers.
std::string ResolveLocation(const HttpUrl& base, std::string_view location);

}  // namespace keepstow
