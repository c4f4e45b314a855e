#pragma once

#include <cstdint>
#include <string>

#include "base/win1251_text.h"
#include "folder/archive_file.h"
#include "integrity/background_archive_check.h"

namespace keepstow {

// The body of a backup response on its way to disk: written to the part file and checked to
// be a complete tar.gz as it arrives, its SHA-256 taken on the way. A control panel that sends
// its login page (a wrong password) or cuts the archive short never leaves an archive behind.
class CheckedArchiveSink : public BodySink {
 public:
  // siteName: the site as its messages name it.
  CheckedArchiveSink(ArchiveFile& file, Win1251Text siteName);

  // Stops the download as soon as the bytes can no longer be an archive.
  void Write(const char* data, std::size_t size) override;
  // Raises the site's error unless the body was a complete tar.gz, then commits the archive
  // with its "<archive>.sha256". Returns the archive's SHA-256 in hex, the one that file holds.
  [[nodiscard]] std::string Commit();

  // What was received.
  std::uint64_t Size() const { return received_; }

 private:
  void PassOnBlock();
  [[noreturn]] void Fail(ArchiveCheck::Verdict verdict) const;

  ArchiveFile& file_;
  Win1251Text siteName_;
  std::size_t received_ = 0;
  std::string block_;  // gathered pieces, handed to the disk and the check together
  BackgroundArchiveCheck check_;
};

}  // namespace keepstow
