/*
 * Takes one listing of a folder and keeps the regular files named as archives, grouped by the part
 * of the name before the day, so that the copies of many sites can be looked up without reading
 * the disk again. Paths are made by plain concatenation, so the folder must end with a separator.
 * A single name can also be asked for directly, under the same rules for a regular file and its
 * checksum.
 */
#include "status/folder_archives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "base/calendar_day.h"
#include "base/dir_handle.h"
#include "base/errors.h"
#include "folder/archive_names.h"
#include "integrity/checksum_file.h"

namespace keepstow {

namespace {

// A file that vanished after the listing gives nullopt, just as a directory or a link does.
std::optional<FolderFile> RegularFile(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FolderFile file;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.written = LocalDay(std::chrono::sys_seconds(std::chrono::seconds(info.st_mtim.tv_sec)));
  return file;
}

bool RegularFileAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "YYYY.MM.DD.tar.gz" after the stem.
constexpr std::size_t kDatedEnd = kDateStampSize + kArchiveEnd.size();

}  // namespace

FolderArchives FolderArchives::Read(const std::string& folder) {
  const DirHandle dir = OpenDir(folder.c_str());
  if (!dir) throw FileError::FromErrno(errno, folder);
  std::vector<std::string> archives;
  std::set<std::string> checksums;
  const std::string checksumEnd = std::string(kArchiveEnd) + std::string(kChecksumSuffix);
  // The directory gives names in no fixed order, so a checksum may come before or after its
  // archive: all names are gathered first and matched afterwards.
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!name.starts_with("backup_")) continue;
    if (name.ends_with(kArchiveEnd)) archives.push_back(name);
    if (name.ends_with(checksumEnd)) checksums.insert(name);
  }
  FolderArchives folderArchives;
  for (const std::string& name : archives) {
    // Keeps the unsigned subtraction below from wrapping: "backup_.tar.gz" has 14 characters,
    // fewer than the 17 of a day and ".tar.gz".
    if (name.size() <= kDatedEnd) continue;
    std::optional<FolderFile> file = RegularFile(folder + name);
    if (!file) continue;
    const std::string checksum = name + std::string(kChecksumSuffix);
    file->checksumBeside = checksums.contains(checksum) && RegularFileAt(folder + checksum);
    // "backup_a.ru_2026.12.15.tar.gz" is filed under "backup_a.ru_".
    folderArchives.byStem_[name.substr(0, name.size() - kDatedEnd)].emplace(name, *file);
  }
  return folderArchives;
}

std::vector<std::pair<std::string, FolderFile>> FolderArchives::WithStem(
    const std::string& stem) const {
  const auto found = byStem_.find(stem);
  if (found == byStem_.end()) return {};
  return {found->second.begin(), found->second.end()};
}

std::optional<FolderFile> ArchiveFileAt(const std::string& folder, const std::string& name) {
  std::optional<FolderFile> file = RegularFile(folder + name);
  if (file) file->checksumBeside = RegularFileAt(folder + name + std::string(kChecksumSuffix));
  return file;
}

}  // namespace keepstow
