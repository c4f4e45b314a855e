#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  };

  // One Set-Cookie or Set-Cookie2 header value, received for a request to host and path.
  void Store(std::string_view header, std::string_view requestHost, std::string_view requestPath,
             Clock::time_point now = Clock::now());

  // The Cookie header value for a request, or empty text when none goes with it.
  std::string CookieHeader(std::string_view requestHost, std::string_view requestPath,
                           Clock::time_point now = Clock::now());

  const std::vector<Cookie>& Cookies() const { return cookies_; }

 private:
  std::vector<Cookie> cookies_;
};

}  // namespace keepstow
