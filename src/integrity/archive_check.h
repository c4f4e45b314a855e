#pragma once

#include <cstddef>
#include <string>

#include "integrity/gzip_check.h"
#include "integrity/sha256.h"
#include "integrity/tar_check.h"

namespace keepstow {

// Everything that is checked of a backup archive's bytes, in one pass: a complete gzip
// stream, a complete tar inside it, and the SHA-256 of the bytes as they are on the disk.
class ArchiveCheck {
 public:
  enum class Verdict { Complete, NotGzip, GzipCut, GzipDamaged, TarCut, TarDamaged };

  ArchiveCheck();
  ArchiveCheck(const ArchiveCheck&) = delete;
  ArchiveCheck& operator=(const ArchiveCheck&) = delete;

  // False as soon as the bytes can no longer be a complete archive; the rest need not come.
  bool Feed(const unsigned char* data, std::size_t size) {
    FeedDigest(data, size);
    return FeedContent(data, size);
  }
  // The two halves of Feed. They touch nothing in common, so two threads may run them at once,
  // each over all the bytes in order.
  void FeedDigest(const unsigned char* data, std::size_t size) { sha256_.Update(data, size); }
  bool FeedContent(const unsigned char* data, std::size_t size) { return gzip_.Feed(data, size); }

  // What the check found, given once at its end, so that the one digest is carried to every
  // place that keeps it.
  struct Result {
    Verdict verdict;
    // The SHA-256 of every byte fed, as sha256sum writes it: the archive's own only when the
    // bytes were fed to the end.
    std::string sha256Hex;

    // For those that ask only whether the archive is complete.
    bool operator==(Verdict other) const { return verdict == other; }
  };
  // Ends the check; a second call throws.
  [[nodiscard]] Result Finish();

 private:
  Sha256 sha256_;
  TarCheck tar_;
  GzipCheck gzip_;
};

}  // namespace keepstow
