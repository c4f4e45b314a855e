#pragma once

#include <string>

#include "backup/archive_file.h"
#include "backup/background_gzip_check.h"

namespace keepstow {

// The body of a backup response on its way to disk: written to the part file and checked to
// be a complete gzip stream as it arrives. A control panel that sends its login page (a
// wrong password) or cuts the archive short never leaves an archive behind.
class CheckedArchiveSink : public BodySink {
 public:
  CheckedArchiveSink(ArchiveFile& file, std::string URL);

  // Stops the download as soon as the bytes can no longer be an archive.
  void Write(const char* data, std::size_t size) override;
  // Raises the site's error unless the body was one complete gzip stream, then commits.
  void Commit();

 private:
  void PassOnBlock();
  [[noreturn]] void Fail(GzipCheck::Verdict verdict) const;

  ArchiveFile& file_;
  std::string URL_;
  std::size_t received_ = 0;
  std::string block_;  // gathered pieces, handed to the disk and the check together
  BackgroundGzipCheck check_;
};

}  // namespace keepstow
