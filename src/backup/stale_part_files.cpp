/*
 * Sweeps one folder for leftover part files by working back from each name ending in ".part" to
 * the archive it could belong to, then looking that up in the given set. ArchiveFile has the last
 * word on the exact form.
 */
#include "backup/stale_part_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "backup/archive_file.h"

namespace keepstow {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The archive a part file name would belong to: the name less ".part", or less
// ".<pid>.<random>.part". The caller confirms the exact form.
std::string_view ArchiveNameCandidate(std::string_view name, bool withProcessTag) {
  // Needs a name that ends in ".part", which the caller has checked. With the tag,
  // "a.zip.41.x7.part" loses ".part", then ".x7", then ".41", leaving "a.zip".
  name.remove_suffix(std::string_view(".part").size());
  for (int dots = withProcessTag ? 2 : 0; dots > 0; --dots) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    name = name.substr(0, dot);
  }
  return name;
}

}  // namespace

void RemoveStalePartFiles(const std::string& folder, const std::set<std::string>& archiveNames) {
  if (archiveNames.empty()) return;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".part")) continue;
    bool ours = false;
    for (const bool withProcessTag : {false, true}) {
      const auto archive =
          archiveNames.find(std::string(ArchiveNameCandidate(name, withProcessTag)));
      if (archive != archiveNames.end() && ArchiveFile::IsPartFileOf(name, *archive)) ours = true;
    }
    if (!ours) continue;
    struct stat info {};
    // Without following links, a link shows as itself and fails the regular-file test below.
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
}

}  // namespace keepstow
