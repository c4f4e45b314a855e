#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "http/body_sink.h"

namespace keepstow {

// A backup archive being received. The bytes go to a part file beside the final name, unique
// to this process and created by us alone (0600: an archive holds the site's secrets); only
// Commit gives it the final name, once it is complete and on the disk, and never in place of
// a file that stands there. Destroyed without Commit, the part file is removed, so no partial
// archive ever stands under the final name.
class ArchiveFile : public BodySink {
 public:
  // Raises "Cannot create file "<finalPath>". <reason>" when the file cannot be created: when
  // anything (a folder, a link) already has the final name, when fileName holds a path
  // separator or a colon (never used as a path), or when the folder refuses the part file.
  ArchiveFile(const std::string& folder, const std::string& fileName);
  ~ArchiveFile() override;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  void Write(const char* data, std::size_t size) override;
  // Puts the archive on the disk under its final name. With a checksum line, that goes to
  // "<archive>.sha256" first, on the disk and in place before the archive takes its name, so
  // the archive never stands without it; a failure leaves neither.
  void Commit(std::string_view checksumLine = {});

  const std::string& FinalPath() const { return finalPath_; }
  std::string FileName() const { return finalPath_.substr(finalPath_.rfind('/') + 1); }
  const std::string& PartPath() const { return partPath_; }

  static bool IsPlainFileName(const std::string& fileName);
  // Whether name is a part file of the archive archiveName, in any form this program has
  // used: "<archive>.part" of older versions, or "<archive>.<pid>.<random>.part".
  static bool IsPartFileOf(std::string_view name, std::string_view archiveName);

 private:
  void OpenPartFile();
  void FlushBuffer();
  void WriteAll(const char* data, std::size_t size);
  std::string WriteChecksumFile(std::string_view checksumLine) const;
  void TakeFinalName();
  void Discard() noexcept;

  std::string finalPath_;
  std::string partPath_;
  UniqueFd fd_;
  std::string buffer_;
  off_t written_ = 0;
  off_t writtenBack_ = 0;
};

}  // namespace keepstow
