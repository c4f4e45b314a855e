// Addresses from the site list and Location headers from the panels, and how a message shows
// them.
//
// Input: the base address, a line end, then the Location value.
#include <optional>

#include "base/errors.h"
#include "base/host_name.h"
#include "fuzz_target.h"
#include "http/http_url.h"
#include "http/shown_address.h"

namespace {

using keepstow::fuzz::Require;

void CheckParsed(const keepstow::HttpUrl& url) {
  Require(!url.scheme.empty(), "no scheme");
  Require(!url.target.empty() && url.target.front() == '/', "a target not starting with /");
  Require(url.target.starts_with(url.path), "a path that is not the start of the target");
  Require(url.path.find('?') == std::string::npos, "a query left in the path");
  Require(url.target.find('#') == std::string::npos, "a fragment left in the target");
  Require(url.Origin().starts_with(url.scheme + "://"), "an origin without its scheme");
  Require(url.HostHeader().starts_with(url.host), "a Host header without the host");
  Require(url.host.find_first_of("/?#@") == std::string::npos, "a host past its authority");
  if (const auto address = keepstow::StrictIpv4Address(url.host)) {
    Require(keepstow::IsReachableHost(url.host) == keepstow::IsServerAddress(*address),
            "an address read two ways");
  }
}

// Nothing after the address's first "?" (before a "#") reaches the shown text: the query may
// hold a password.
void CheckShown(std::string_view url) {
  const std::string shown = keepstow::ShownAddress(url).Bytes();
  url = url.substr(0, url.find('#'));
  const std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return;
  Require(shown.size() <= mark + 2, "a query shown");
  Require(shown.ends_with("?\x85"), "a query without its mark");
}

std::optional<keepstow::HttpUrl> TryParse(std::string_view text) {
  try {
    keepstow::HttpUrl url = keepstow::ParseHttpUrl(text);
    CheckParsed(url);
    return url;
  } catch (const keepstow::KeepstowError&) {
    return std::nullopt;  // a bad port is refused with the user's message
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = keepstow::fuzz::AsText(data, size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view baseText = input.substr(0, lineEnd);
  const std::string_view location =
      lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

  TryParse(location);
  CheckShown(location);
  const auto base = TryParse(baseText);
  if (!base) return 0;
  try {
    const std::string resolved = keepstow::ResolveLocation(*base, location);
    Require(resolved.find(location) != std::string::npos, "the location was not kept");
    TryParse(resolved);
    CheckShown(resolved);
  } catch (const keepstow::KeepstowError&) {
    // A Location that cannot be followed is refused with the user's message.
  }
  return 0;
}
