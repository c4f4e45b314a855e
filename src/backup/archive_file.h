#pragma once

#include <sys/types.h>

#include <string>

#include "backup/body_sink.h"

namespace keepstow {

// A backup archive being received. The bytes go to "<name>.part" beside the final name; only
// Commit renames it, once it is complete and on the disk. Destroyed without Commit, the part
// file is removed, so no partial archive ever stands under the final name.
class ArchiveFile : public BodySink {
 public:
  // Raises "Cannot create file "<finalPath>". <reason>" when the file cannot be created, also
  // when fileName holds a path separator or a colon (never used as a path).
  ArchiveFile(const std::string& folder, const std::string& fileName);
  ~ArchiveFile() override;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  void Write(const char* data, std::size_t size) override;
  void Commit();

  const std::string& FinalPath() const { return finalPath_; }
  const std::string& PartPath() const { return partPath_; }

  static bool IsPlainFileName(const std::string& fileName);

 private:
  void FlushBuffer();
  void WriteAll(const char* data, std::size_t size);
  void Discard() noexcept;

  std::string finalPath_;
  std::string partPath_;
  int fd_ = -1;
  std::string buffer_;
  off_t written_ = 0;
  off_t writtenBack_ = 0;
};

}  // namespace keepstow
