#include "integrity/archive_check.h"

namespace keepstow {

ArchiveCheck::ArchiveCheck()
    : gzip_([this](const unsigned char* data, std::size_t size) { return tar_.Feed(data, size); }) {
}

ArchiveCheck::Verdict ArchiveCheck::Finish() const {
  const GzipCheck::Verdict gzip = gzip_.Finish();
  if (gzip == GzipCheck::Verdict::NotGzip) return Verdict::NotGzip;
  // A tar that went wrong stopped the inflating: its verdict is the one that counts.
  const TarCheck::Verdict tar = tar_.Finish();
  if (tar == TarCheck::Verdict::Damaged) return Verdict::TarDamaged;
  if (gzip == GzipCheck::Verdict::Damaged) return Verdict::GzipDamaged;
  if (gzip == GzipCheck::Verdict::Cut) return Verdict::GzipCut;
  return tar == TarCheck::Verdict::Complete ? Verdict::Complete : Verdict::TarCut;
}

}  // namespace keepstow
