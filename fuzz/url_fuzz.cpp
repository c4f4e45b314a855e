// Addresses from the site list and Location headers from the panels.
//
// Input: the base address, a line end, then the Location value.
#include <optional>

#include "http/http_url.h"
#include "fuzz_target.h"
#include "base/errors.h"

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
  const auto base = TryParse(baseText);
  if (!base) return 0;
  try {
    const std::string resolved = keepstow::ResolveLocation(*base, location);
    Require(resolved.find(location) != std::string::npos, "the location was not kept");
    TryParse(resolved);
  } catch (const keepstow::KeepstowError&) {
    // A Location that cannot be followed is refused with the user's message.
  }
  return 0;
}
