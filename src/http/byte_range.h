#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_response_reader.h"

namespace keepstow {

// A request for the rest of a body that was cut: from where, and the validator the body came
// with (If-Range), so that a body that has changed since comes whole instead of as a patch.
struct RestRequest {
  std::uint64_t from = 0;
  std::string validator;
};

// "Range: bytes=N-" and "If-Range: V", each with its line end.
std::string RestHeaderLines(const RestRequest& rest);

// What a cut body can be asked for again with: its strong ETag, else its Last-Modified. None
// when the server does not take byte ranges ("Accept-Ranges: bytes"), or sent the body with
// a content coding (a range would count the coded bytes, not the file's).
std::optional<std::string> ResumeValidator(const ResponseHead& head);

// "bytes FIRST-LAST/TOTAL" of a 206; none when unreadable, the total unknown ("*"), or the
// range not within it.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};
std::optional<ContentRange> ParseContentRange(std::string_view value);

}  // namespace keepstow
