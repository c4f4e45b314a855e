#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"

namespace keepstow::fuzz {

// Feeds a streaming check the bytes in pieces of 1, 2, ... largestPiece bytes in turn (0: all
// at once), as a download hands them over, and returns its verdict. Feed may refuse the stream
// only when the verdict is one of refusal.
template <class Check, class RefusingVerdict>
typename Check::Verdict FollowInPieces(const std::uint8_t* data, std::size_t size,
                                       std::size_t largestPiece, RefusingVerdict refuses) {
  Check check;
  bool going = true;
  for (std::size_t at = 0, piece = 0; at < size && going; at += piece) {
    piece = largestPiece == 0 ? size : std::min(size - at, at % largestPiece + 1);
    going = check.Feed(data + at, piece);
  }
  const typename Check::Verdict verdict = check.Finish();
  Require(going == !refuses(verdict),
          "Feed refused the stream but Finish does not call it damaged");
  return verdict;
}

// The input of a piecewise target: the first byte sets the largest piece, the rest is the
// stream. The verdict must not depend on how the bytes arrive; returns it, as of the whole.
template <class Check, class RefusingVerdict>
typename Check::Verdict VerdictIndependentOfPieces(const std::uint8_t* data, std::size_t size,
                                                   RefusingVerdict refuses) {
  const std::size_t largestPiece = data[0];
  const auto whole = FollowInPieces<Check>(data + 1, size - 1, 0, refuses);
  Require(FollowInPieces<Check>(data + 1, size - 1, std::max<std::size_t>(largestPiece, 1),
                                refuses) == whole,
          "the verdict depends on the pieces");
  return whole;
}

}  // namespace keepstow::fuzz
