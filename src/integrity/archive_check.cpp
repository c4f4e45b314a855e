#include "integrity/archive_check.h"

#include <utility>

namespace keepstow {

ArchiveCheck::ArchiveCheck()
    : gzip_([this](const unsigned char* data, std::size_t size) { return tar_.Feed(data, size); }) {
}

namespace {

ArchiveCheck::Verdict VerdictOf(GzipCheck::Verdict gzip, TarCheck::Verdict tar) {
  using Verdict = ArchiveCheck::Verdict;
  if (gzip == GzipCheck::Verdict::NotGzip) return Verdict::NotGzip;
  // A tar that went wrong stopped the inflating: its verdict is the one that counts.
  if (tar == TarCheck::Verdict::Damaged) return Verdict::TarDamaged;
  if (gzip == GzipCheck::Verdict::Damaged) return Verdict::GzipDamaged;
  if (gzip == GzipCheck::Verdict::Cut) return Verdict::GzipCut;
  return tar == TarCheck::Verdict::Complete ? Verdict::Complete : Verdict::TarCut;
}

}  // namespace

ArchiveCheck::Result ArchiveCheck::Finish() {
  return Result{VerdictOf(gzip_.Finish(), tar_.Finish()), std::move(sha256_).HexDigest()};
}

}  // namespace keepstow
