/*
 * Lets a cut download go on from where it stopped. ResumeValidator picks from the first response's
 * head a value that names exactly those bytes, RestHeaderLines puts it with the offset into the
 * next request, and ParseContentRange reads which bytes the answer holds. RestHeaderLines copies
 * the validator unchecked, so it must hold no CR or LF, which ResumeValidator ensures for its own
 * results.
 */
#include "http/byte_range.h"

#include <charconv>

#include "http/http_text.h"

namespace keepstow {

namespace {

// Digits only, the whole text: no sign, no blank.
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" is caught by the stop check
  // and a number past 64 bits by the error.
  if (text.empty() || error != std::errc{} || stop != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string RestHeaderLines(const RestRequest& rest) {
  return "Range: bytes=" + std::to_string(rest.from) + "-\r\nIf-Range: " + rest.validator + "\r\n";
}

std::optional<std::string> ResumeValidator(const ResponseHead& head) {
  const auto ranges = head.Header("Accept-Ranges");
  if (!ranges || !SameText(Trim(*ranges), "bytes")) return std::nullopt;
  if (const auto coding = head.Header("Content-Encoding");
      coding && !SameText(Trim(*coding), "identity")) {
    return std::nullopt;
  }
  // A weak tag ("W/...") may stand for other bytes: If-Range takes only a strong one. A value
  // that could break the request line is no tag at all.
  const auto usable = [](std::string_view value) {
    return !value.empty() && value.find_first_of("\r\n") == std::string_view::npos;
  };
  if (const auto tag = head.Header("ETag")) {
    const std::string_view value = Trim(*tag);
    // The size check keeps a lone quote from counting as both ends. A weak or unquoted tag falls
    // through to Last-Modified.
    if (usable(value) && value.front() == '"' && value.size() >= 2 && value.back() == '"') {
      return std::string(value);
    }
  }
  if (const auto modified = head.Header("Last-Modified")) {
    const std::string_view value = Trim(*modified);
    if (usable(value)) return std::string(value);
  }
  return std::nullopt;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = Trim(value);
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size() || !SameText(value.substr(0, kUnit.size()), kUnit)) {
    return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  const auto first = Number(value.substr(0, dash));
  const auto last = Number(value.substr(dash + 1, slash - dash - 1));
  const auto total = Number(value.substr(slash + 1));
  // LAST is inclusive, so it must stay below TOTAL: "bytes 500-999/1000" passes, "bytes
  // 500-1000/1000" does not.
  if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

}  // namespace keepstow
