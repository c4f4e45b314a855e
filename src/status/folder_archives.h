#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keepstow {

// What the folder holds of a file named as an archive is ("backup_....tar.gz"): a regular file
// of its own (never through a link), its size, the day it was last written, and whether its
// "<archive>.sha256" stands beside it.
struct FolderFile {
  std::uint64_t size = 0;
  std::chrono::sys_days written{};  // the local day of its modification time
  bool checksumBeside = false;
};

// The folder's archive files, by name. A folder that cannot be read raises its FileError.
class FolderArchives {
 public:
  static FolderArchives Read(const std::string& folder);

  // The files whose names begin with stem and continue with a day and ".tar.gz".
  std::vector<std::pair<std::string, FolderFile>> WithStem(const std::string& stem) const;

 private:
  // By what comes before the day: the names of one site's archives share it.
  std::map<std::string, std::map<std::string, FolderFile>> byStem_;
};

// The one file, when a regular file stands at that name.
std::optional<FolderFile> ArchiveFileAt(const std::string& folder, const std::string& name);

}  // namespace keepstow
