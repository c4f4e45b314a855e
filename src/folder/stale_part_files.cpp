#include "folder/stale_part_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <string_view>

#include "base/dir_handle.h"
#include "folder/archive_file.h"
#include "folder/archive_names.h"
#include "integrity/checksum_file.h"

namespace keepstow {

namespace {

// The archive a part file name would belong to: the name less ".part", or less
// ".<pid>.<random>.part". The caller confirms the exact form.
std::string_view ArchiveNameCandidate(std::string_view name, bool withProcessTag) {
  name.remove_suffix(std::string_view(".part").size());
  for (int dots = withProcessTag ? 2 : 0; dots > 0; --dots) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    name = name.substr(0, dot);
  }
  return name;
}

// Whether name is a dated archive or checksum file name of one of the sites.
bool IsSiteFileName(std::string_view name, const std::set<std::string>& sitePrefixes) {
  static const std::string checksumEnd = ".tar.gz" + std::string(kChecksumSuffix);
  for (const std::string& prefix : sitePrefixes) {
    if (IsDatedName(name, prefix, ".tar.gz") || IsDatedName(name, prefix, checksumEnd)) {
      return true;
    }
  }
  return false;
}

// A part file named after a process that still runs belongs to a live run; ours is never
// live here, since the folder's lock is ours.
bool HeldByALiveProcess(std::string_view name, std::string_view archive) {
  if (name.size() <= archive.size() + 1) return false;
  std::string_view tag = name.substr(archive.size() + 1);
  tag = tag.substr(0, tag.find('.'));
  long pid = 0;
  const auto [end, error] = std::from_chars(tag.data(), tag.data() + tag.size(), pid);
  if (error != std::errc() || end != tag.data() + tag.size() || pid <= 0) return false;
  if (pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

void RemoveStalePartFiles(const std::string& folder, const std::set<std::string>& sitePrefixes) {
  if (sitePrefixes.empty()) return;
  const DirHandle dir = OpenDir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".part")) continue;
    bool ours = false;
    for (const bool withProcessTag : {false, true}) {
      const std::string_view archive = ArchiveNameCandidate(name, withProcessTag);
      if (!archive.empty() && IsSiteFileName(archive, sitePrefixes) &&
          ArchiveFile::IsPartFileOf(name, archive) &&
          !(withProcessTag && HeldByALiveProcess(name, archive))) {
        ours = true;
      }
    }
    if (!ours) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
}

}  // namespace keepstow
