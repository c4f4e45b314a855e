// A downloaded archive followed as gzip the way the archive check follows it: the magic of
// each member, its header flags, the inflated data, the trailers and the zeros after the last
// member.
//
// Input: the first byte sets the piece size (0: all at once; n: pieces of 1, 2, ... n bytes in
// turn), the rest is the stream. The verdict must not depend on how the bytes arrive.
#include <algorithm>

#include "backup/gzip_check.h"
#include "fuzz_target.h"

namespace {

using keepstow::GzipCheck;
using keepstow::fuzz::Require;

GzipCheck::Verdict Follow(const std::uint8_t* data, std::size_t size, std::size_t largestPiece) {
  GzipCheck check;
  bool going = true;
  for (std::size_t at = 0, piece = 0; at < size && going; at += piece) {
    piece = largestPiece == 0 ? size : std::min(size - at, at % largestPiece + 1);
    going = check.Feed(data + at, piece);
  }
  const GzipCheck::Verdict verdict = check.Finish();
  Require(
      going == (verdict != GzipCheck::Verdict::Damaged && verdict != GzipCheck::Verdict::NotGzip),
      "Feed refused the stream but Finish does not call it damaged");
  return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t largestPiece = data[0];
  ++data;
  --size;
  const GzipCheck::Verdict whole = Follow(data, size, 0);
  Require(Follow(data, size, std::max<std::size_t>(largestPiece, 1)) == whole,
          "the verdict depends on the pieces");
  return 0;
}
