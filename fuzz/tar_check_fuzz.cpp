// The inflated bytes of a backup, followed as tar the way the archive check follows them:
// headers, GNU long names and sparse maps, pax records, end blocks and what comes after.
//
// Input: the first byte sets the piece size (0: all at once; n: pieces of 1, 2, ... n bytes in
// turn), the rest is the stream. The verdict must not depend on how the bytes arrive.
#include "integrity/tar_check.h"
#include "piecewise_check.h"

using keepstow::TarCheck;
using keepstow::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const TarCheck::Verdict whole = keepstow::fuzz::VerdictIndependentOfPieces<TarCheck>(
      data, size, [](TarCheck::Verdict v) { return v == TarCheck::Verdict::Damaged; });
  // Whatever comes, a complete archive is whole blocks up to its end block or blocks.
  if (whole == TarCheck::Verdict::Complete) Require(size - 1 >= 512, "complete below one block");
  return 0;
}
