// Set-Cookie values from the panels and the dates of their Expires attributes.
//
// Input: lines. The first is the request host, the second the request path, every further one
// a Set-Cookie value; then the Cookie header is built for the same host and path.
#include <algorithm>
#include <chrono>
#include <vector>

#include "base/ascii_text.h"
#include "fuzz_target.h"
#include "http/cookie_store.h"
#include "http/http_date.h"

namespace {

using keepstow::fuzz::Require;

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> lines = Lines(keepstow::fuzz::AsText(data, size));
  const std::string_view host = lines[0];
  const std::string_view path = lines.size() > 1 ? lines[1] : "/";
  // A fixed clock keeps every run of an input the same.
  const keepstow::CookieStore::Clock::time_point now{std::chrono::seconds(1'800'000'000)};

  keepstow::CookieStore store;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    keepstow::ParseHttpDate(lines[i]);
    store.Store(lines[i], host, path, now);
  }
  const std::string header = store.CookieHeader(host, path, now);
  const std::string lowerHost = keepstow::AsciiLowered(host);
  for (const auto& cookie : store.Cookies()) {
    Require(!cookie.name.empty(), "a cookie without a name was kept");
    Require(!cookie.expires || *cookie.expires > now, "an expired cookie was kept");
    // Every cookie came from this host: its domain must cover it.
    const std::string domain = keepstow::AsciiLowered(cookie.domain);
    Require(lowerHost == domain || (!cookie.hostOnly && lowerHost.ends_with("." + domain)),
            "a cookie kept for a domain that does not cover the host that sent it");
  }
  Require(header.empty() || header.find('=') != std::string::npos, "a Cookie header without =");
  return 0;
}
