#include "http/cookie_store.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/ascii_text.h"
#include "http/http_date.h"
#include "http/http_text.h"

namespace keepstow {
namespace {

// The host equals the domain, or ends with "." followed by it.
bool DomainMatches(std::string_view host, std::string_view domain) {
  if (SameText(host, domain)) return true;
  return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
         SameText(host.substr(host.size() - domain.size()), domain);
}

// An IPv4 or IPv6 literal: a cookie set by one is never shared with other addresses.
bool IsAddressLiteral(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  return !host.empty() &&
         std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || IsAsciiDigit(c); });
}

// A domain that could cover other sites' hosts: a top-level one ("ru") or an odd form.
bool TooWideDomain(std::string_view domain) {
  const std::size_t dot = domain.find('.');
  return dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size() ||
         domain.back() == '.';
}

// What a Domain attribute (its leading dot removed) makes of a cookie received from the host.
enum class DomainVerdict { HostOnly, Domain, Ignored };

// A Domain attribute widens a cookie to the hosts under that domain. One that does not cover
// the host that sent it, or that would cover other sites, makes the whole cookie suspect: it is
// ignored, unless the domain is that very host. An address is no domain of anything.
DomainVerdict JudgeDomain(std::string_view requestHost, std::string_view domain) {
  if (SameText(requestHost, domain)) {
    return IsAddressLiteral(requestHost) || TooWideDomain(domain) ? DomainVerdict::HostOnly
                                                                  : DomainVerdict::Domain;
  }
  if (IsAddressLiteral(requestHost) || !DomainMatches(requestHost, domain) ||
      TooWideDomain(domain)) {
    return DomainVerdict::Ignored;
  }
  return DomainVerdict::Domain;
}

std::pair<std::string_view, std::string_view> SplitAt(std::string_view part, char separator) {
  const std::size_t at = part.find(separator);
  if (at == std::string_view::npos) return {Trim(part), {}};
  return {Trim(part.substr(0, at)), Trim(part.substr(at + 1))};
}

// Kept within a century so that the expiry time cannot overflow the clock.
std::optional<std::chrono::seconds> MaxAgeSeconds(std::string_view text) {
  constexpr long long kCentury = 100LL * 366 * 24 * 3600;
  long long seconds = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (text.empty() || stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) seconds = text.front() == '-' ? -1 : kCentury;
  return std::chrono::seconds(std::clamp(seconds, -1LL, kCentury));
}

bool Expired(const CookieStore::Cookie& cookie, CookieStore::Clock::time_point now) {
  return cookie.expires && *cookie.expires <= now;
}

}  // namespace

void CookieStore::Store(std::string_view header, std::string_view requestHost,
                        std::string_view requestPath, Clock::time_point now) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = header.find(';', start);
    parts.push_back(header.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto [name, value] = SplitAt(parts.front(), '=');
  if (name.empty() || name.size() + value.size() > kMaxNameAndValue) return;
  // A control byte would go back out inside the Cookie header line: a CR or LF there lets the
  // panel end the line and write headers of its own into our next request.
  if (HoldsControlByte(name) || HoldsControlByte(value)) return;

  Cookie cookie{std::string(name),
                std::string(value),
                std::string(requestHost),
                std::string(requestPath.substr(0, requestPath.rfind('/') + 1)),
                std::nullopt,
                false,
                true};
  std::optional<Clock::time_point> fromExpires, fromMaxAge;
  DomainVerdict domainVerdict = DomainVerdict::HostOnly;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto [attribute, attributeValue] = SplitAt(parts[i], '=');
    if (attributeValue.size() > kMaxAttributeValue) continue;
    if (SameText(attribute, "path")) {
      if (!attributeValue.empty()) cookie.path = std::string(attributeValue);
    } else if (SameText(attribute, "domain")) {
      std::string_view domain = attributeValue;
      if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
      // An empty one says nothing; of the others the last counts.
      if (domain.empty()) continue;
      domainVerdict = JudgeDomain(requestHost, domain);
      cookie.domain =
          domainVerdict == DomainVerdict::Domain ? std::string(domain) : std::string(requestHost);
      cookie.hostOnly = domainVerdict != DomainVerdict::Domain;
    } else if (SameText(attribute, "expires")) {
      fromExpires = ParseHttpDate(attributeValue);
    } else if (SameText(attribute, "max-age")) {
      if (const auto seconds = MaxAgeSeconds(attributeValue)) fromMaxAge = now + *seconds;
    } else if (SameText(attribute, "secure")) {
      cookie.secure = true;
    }
  }
  if (domainVerdict == DomainVerdict::Ignored) return;
  cookie.expires = fromExpires ? fromExpires : fromMaxAge;

  const std::string domainKey = AsciiLowered(cookie.domain);
  if (const auto domain = byDomain_.find(domainKey); domain != byDomain_.end()) {
    const auto same =
        std::find_if(domain->second.begin(), domain->second.end(),
                     [&](Position stored) { return SameText(stored->name, cookie.name); });
    if (same != domain->second.end()) Remove(*same);
  }
  // One that arrives already expired only removes the stored one.
  if (Expired(cookie, now)) return;
  cookies_.push_back(std::move(cookie));
  std::vector<Position>& domainCookies = byDomain_[domainKey];
  domainCookies.push_back(std::prev(cookies_.end()));
  // The oldest give way, of the domain first, then of all.
  if (domainCookies.size() > kMaxPerDomain) Remove(domainCookies.front());
  if (cookies_.size() > kMaxCookies) Remove(cookies_.begin());
}

void CookieStore::Remove(Position cookie) {
  const auto domain = byDomain_.find(AsciiLowered(cookie->domain));
  std::erase(domain->second, cookie);
  if (domain->second.empty()) byDomain_.erase(domain);
  cookies_.erase(cookie);
}

std::string CookieStore::CookieHeader(std::string_view requestHost, std::string_view requestPath,
                                      Clock::time_point now, Channel channel) {
  for (auto cookie = cookies_.begin(); cookie != cookies_.end();) {
    const auto next = std::next(cookie);
    if (Expired(*cookie, now)) Remove(cookie);
    cookie = next;
  }
  std::vector<const Cookie*> sent;
  for (const Cookie& cookie : cookies_) {
    const bool hostMatches = cookie.hostOnly ? SameText(requestHost, cookie.domain)
                                             : DomainMatches(requestHost, cookie.domain);
    if (hostMatches && requestPath.starts_with(cookie.path) &&
        (!cookie.secure || channel == Channel::Tls) && !cookie.value.empty()) {
      sent.push_back(&cookie);
    }
  }
  std::stable_sort(sent.begin(), sent.end(), [](const Cookie* a, const Cookie* b) {
    return a->path.size() > b->path.size();
  });
  std::string header;
  for (const Cookie* cookie : sent) {
    if (!header.empty()) header += "; ";
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

}  // namespace keepstow
