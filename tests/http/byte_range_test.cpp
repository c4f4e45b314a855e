/*
 * Checks the three steps of resuming a download. ResumeValidator picks from the first answer's
 * headers the value that identifies the file, or nothing if a rest cannot be asked for.
 * RestHeaderLines puts that value into the next request, and ParseContentRange reads which bytes
 * the server then sends.
 */
#include "http/byte_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keepstow {
namespace {

ResponseHead HeadWith(std::vector<std::pair<std::string, std::string>> headers) {
  ResponseHead head;
  head.statusLine = "HTTP/1.1 200 OK";
  head.code = 200;
  head.headers = std::move(headers);
  return head;
}

// Only a server that takes byte ranges, for bytes as they are on the disk, under a validator
// that stands for exactly those bytes, is asked for a rest.
TEST(ByteRange, TheValidatorOfAnAnswerThatCanBeResumed) {
  const std::pair<std::string, std::string> ranges{"Accept-Ranges", "bytes"};
  const std::pair<std::string, std::string> tag{"ETag", "\"a1\""};
  const std::pair<std::string, std::string> modified{"Last-Modified",
                                                     "Wed, 16 Dec 2026 01:00:00 GMT"};
  // The order of the headers does not decide: the first row lists Last-Modified before the ETag,
  // and the strong tag still wins.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> validator;
  } cases[] = {
      {"a strong tag first", {ranges, modified, tag}, "\"a1\""},
      {"else the time", {ranges, modified}, "Wed, 16 Dec 2026 01:00:00 GMT"},
      {"a weak tag is no validator", {ranges, {"ETag", "W/\"a1\""}}, std::nullopt},
      {"a weak tag gives way to the time",
       {ranges, {"ETag", "W/\"a1\""}, modified},
       "Wed, 16 Dec 2026 01:00:00 GMT"},
      {"no ranges taken", {tag}, std::nullopt},
      {"ranges refused", {{"Accept-Ranges", "none"}, tag}, std::nullopt},
      {"a content coding", {ranges, tag, {"Content-Encoding", "gzip"}}, std::nullopt},
      {"nothing to tell the archive by", {ranges}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResumeValidator(HeadWith(c.headers)), c.validator) << c.what;
  }
}

TEST(ByteRange, ContentRangeIsReadStrictly) {
  const auto range = ParseContentRange("bytes 100-199/200");
  // The checks below dereference range, so an empty one has to end the test here.
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 100u);
  EXPECT_EQ(range->last, 199u);
  EXPECT_EQ(range->total, 200u);
  // Offsets count from zero, so a total of 200 allows 199 as the last byte and 100-200/200 is
  // refused. An unknown total or a reversed range is refused too.
  for (const char* wrong :
       {"bytes 100-199/*", "bytes */200", "bytes 100-200/200", "bytes 150-100/200",
        "items 100-199/200", "bytes -100-199/200", "bytes 100-199", "bytes 1 00-199/200", ""}) {
    EXPECT_FALSE(ParseContentRange(wrong)) << wrong;
  }
}

// With 1000 bytes held, offsets 0 to 999 are there and the rest starts at 1000. The tag keeps its
// quotes.
TEST(ByteRange, TheRestIsAskedForWithItsValidator) {
  EXPECT_EQ(RestHeaderLines({1000, "\"a1\""}), "Range: bytes=1000-\r\nIf-Range: \"a1\"\r\n");
}

}  // namespace
}  // namespace keepstow
