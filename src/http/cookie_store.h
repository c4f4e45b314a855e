#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/channel.h"

namespace keepstow {

// Session cookies of the control panels, in memory only.
class CookieStore {
 public:
  using Clock = std::chrono::system_clock;

  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::optional<Clock::time_point> expires;
    bool secure = false;
    // Set without an accepted Domain attribute: goes back to exactly the host that set it.
    bool hostOnly = true;
  };

  // One Set-Cookie or Set-Cookie2 header value, received for a request to host and path. A
  // cookie whose Domain attribute does not cover the host (or covers a whole top-level domain
  // besides it) is ignored; from an address, only a Domain of that very address is taken, for
  // it alone.
  void Store(std::string_view header, std::string_view requestHost, std::string_view requestPath,
             Clock::time_point now = Clock::now());

  // The Cookie header value for a request, or empty text when none goes with it. A Secure
  // cookie goes only on a TLS connection.
  std::string CookieHeader(std::string_view requestHost, std::string_view requestPath,
                           Clock::time_point now = Clock::now(), Channel channel = Channel::Plain);

  // Bounds like a browser's, so that a panel cannot make the store grow without end.
  static constexpr std::size_t kMaxPerDomain = 50;
  static constexpr std::size_t kMaxCookies = 3000;
  static constexpr std::size_t kMaxNameAndValue = 4096;
  static constexpr std::size_t kMaxAttributeValue = 1024;

  // Forgets every cookie: for a visit of another site.
  void Clear() noexcept {
    cookies_.clear();
    byDomain_.clear();
  }

  // Oldest first; a replaced cookie counts as new.
  const std::list<Cookie>& Cookies() const { return cookies_; }

 private:
  using Position = std::list<Cookie>::iterator;

  void Remove(Position cookie);

  std::list<Cookie> cookies_;
  // The cookies of each domain (lower case), oldest first: a short list, so that finding the
  // one a new cookie replaces costs the same however many are stored.
  std::unordered_map<std::string, std::vector<Position>> byDomain_;
};

}  // namespace keepstow
