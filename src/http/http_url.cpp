#include "http/http_url.h"

#include <algorithm>
#include <utility>

#include "base/ascii_text.h"
#include "base/errors.h"
#include "http/http_text.h"
#include "http/percent_encoding.h"

namespace keepstow {
namespace {

// Where "scheme://" ends, or npos when the text starts with no scheme.
std::size_t SchemeEnd(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0 || !IsAsciiLetter(url[0])) {
    return std::string_view::npos;
  }
  const bool plain = std::all_of(url.begin(), url.begin() + separator, [](char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
  return plain ? separator : std::string_view::npos;
}

std::uint16_t DefaultPort(std::string_view scheme) {
  return scheme == "https" ? 443 : 80;
}

}  // namespace

std::string HttpUrl::Origin() const {
  return scheme + "://" + host + ":" + std::to_string(port);
}

std::string HttpUrl::HostHeader() const {
  return port == DefaultPort(scheme) ? host : host + ":" + std::to_string(port);
}

std::string HttpUrl::Text() const {
  return Origin() + target;
}

HttpUrl MakeHttpUrl(std::string scheme, std::string host, std::uint16_t port, std::string path,
                    const std::vector<QueryParameter>& query) {
  HttpUrl url;
  url.scheme = std::move(scheme);
  url.host = std::move(host);
  url.port = port;
  url.path = std::move(path);
  url.target = url.path;
  for (std::size_t i = 0; i < query.size(); ++i) {
    url.target += i == 0 ? '?' : '&';
    url.target += PercentEncoded(query[i].name);
    url.target += '=';
    url.target += PercentEncoded(query[i].value);
  }
  return url;
}

HttpUrl ParseHttpUrl(std::string_view url) {
  url = url.substr(0, url.find('#'));
  HttpUrl parsed;
  const std::size_t schemeEnd = SchemeEnd(url);
  if (schemeEnd == std::string_view::npos) {
    parsed.scheme = "http";
  } else {
    parsed.scheme = AsciiLowered(url.substr(0, schemeEnd));
    url.remove_prefix(schemeEnd + 3);
  }
  // The host and port end where the path or the query begins. A user name and password
  // before the host are never sent, so they are dropped here.
  const std::size_t authorityEnd = url.find_first_of("/?");
  std::string_view authority = url.substr(0, authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  const std::string_view rest =
      authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
  // Without a path (a query may follow the host at once) the target is the root.
  if (!rest.starts_with('/')) parsed.target.push_back('/');
  parsed.target += rest;
  parsed.path = parsed.target.substr(0, parsed.target.find('?'));

  const std::size_t colon = authority.find(':');
  parsed.host = std::string(authority.substr(0, colon));
  if (colon == std::string_view::npos) {
    parsed.port = DefaultPort(parsed.scheme);
  } else {
    const std::string_view portText = authority.substr(colon + 1);
    if (!AllAsciiDigits(portText) || portText.size() > 9) {
      throw KeepstowError("'" + VisibleText(portText) + "' is not a valid integer value");
    }
    const unsigned long number = std::stoul(std::string(portText));
    if (number > 65535) {
      throw KeepstowError("Port " + VisibleText(portText) + " is out of range");
    }
    parsed.port = static_cast<std::uint16_t>(number);
  }
  return parsed;
}

std::string ResolveLocation(const HttpUrl& base, std::string_view location) {
  // Without "://" the address stays on the request's own scheme, host and port, so "//x/y"
  // is a path there too and never a way to another host.
  if (SchemeEnd(location) != std::string_view::npos) return std::string(location);
  if (location.substr(0, 1) == "/") return base.Origin() + std::string(location);
  if (location.substr(0, 1) == "?") return base.Origin() + base.path + std::string(location);
  const std::string directory = base.path.substr(0, base.path.rfind('/') + 1);
  return base.Origin() + directory + std::string(location);
}

}  // namespace keepstow
