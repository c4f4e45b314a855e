// A downloaded archive followed as gzip the way the archive check follows it: the magic of
// each member, its header flags, the inflated data, the trailers and the zeros after the last
// member.
//
// Input: the first byte sets the piece size (0: all at once; n: pieces of 1, 2, ... n bytes in
// turn), the rest is the stream. The verdict must not depend on how the bytes arrive.
#include "integrity/gzip_check.h"
#include "piecewise_check.h"

using keepstow::GzipCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  keepstow::fuzz::VerdictIndependentOfPieces<GzipCheck>(data, size, [](GzipCheck::Verdict v) {
    return v == GzipCheck::Verdict::Damaged || v == GzipCheck::Verdict::NotGzip;
  });
  return 0;
}
