// The inflated bytes of a backup, followed as tar the way the archive check follows them:
// headers, GNU long names and sparse maps, pax records, end blocks and what comes after.
//
// Input: the first byte sets the piece size (0: all at once; n: pieces of 1, 2, ... n bytes in
// turn), the rest is the stream. The verdict must not depend on how the bytes arrive.
#include <algorithm>

#include "backup/tar_check.h"
#include "fuzz_target.h"

namespace {

using keepstow::TarCheck;
using keepstow::fuzz::Require;

TarCheck::Verdict Follow(const std::uint8_t* data, std::size_t size, std::size_t largestPiece) {
  TarCheck check;
  bool going = true;
  for (std::size_t at = 0, piece = 0; at < size && going; at += piece) {
    piece = largestPiece == 0 ? size : std::min(size - at, at % largestPiece + 1);
    going = check.Feed(data + at, piece);
  }
  const TarCheck::Verdict verdict = check.Finish();
  Require(going == (verdict != TarCheck::Verdict::Damaged),
          "Feed refused the stream but Finish does not call it damaged");
  return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t largestPiece = data[0];
  ++data;
  --size;
  const TarCheck::Verdict whole = Follow(data, size, 0);
  Require(Follow(data, size, std::max<std::size_t>(largestPiece, 1)) == whole,
          "the verdict depends on the pieces");
  // Whatever comes, a complete archive is whole blocks up to its end block or blocks.
  if (whole == TarCheck::Verdict::Complete) Require(size >= 512, "complete below one block");
  return 0;
}
