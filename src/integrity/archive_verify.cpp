#include "integrity/archive_verify.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/dir_handle.h"
#include "base/unique_fd.h"
#include "integrity/checksum_file.h"

namespace keepstow {

namespace {

using Problem = ArchiveFindings::Problem;

// Large reads keep the per-call cost small against inflating and hashing.
constexpr std::size_t kReadSize = 1024 * 1024;
// A companion is one line; anything much longer is not one.
constexpr std::size_t kLongestChecksumFile = 4096;

// A regular file opened for reading, or why not. Opening a FIFO would wait for a writer and
// reading a device may never end, so what is no regular file is never opened or read: the
// type is looked at first, and again on what was opened, without waiting, in case it changed.
struct OpenedFile {
  UniqueFd file;                   // not Valid when it could not be opened
  int error = 0;                   // errno when it could not be looked at or opened
  std::optional<mode_t> notAFile;  // what stands there instead
};

OpenedFile OpenRegularFile(const std::string& path) {
  OpenedFile opened;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    opened.error = errno;
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.notAFile = info.st_mode;
    return opened;
  }
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.Valid()) {
    opened.error = errno;
    return opened;
  }
  if (::fstat(file.Get(), &info) != 0) {
    opened.error = errno;
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.notAFile = info.st_mode;
    return opened;
  }
  opened.file = std::move(file);
  return opened;
}

// Reads up to size bytes, fewer only at the end; -1 with errno set on failure.
ssize_t ReadFull(int fd, unsigned char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

ArchiveFindings Unreadable(int err, bool inChecksumFile = false) {
  ArchiveFindings findings;
  findings.problem = Problem::Unreadable;
  findings.systemError = err;
  findings.inChecksumFile = inChecksumFile;
  return findings;
}

// Why the file could not be opened, as findings.
ArchiveFindings NotOpened(const OpenedFile& opened, bool inChecksumFile) {
  if (!opened.notAFile) return Unreadable(opened.error, inChecksumFile);
  ArchiveFindings findings;
  findings.problem = Problem::NotAFile;
  findings.mode = *opened.notAFile;
  findings.inChecksumFile = inChecksumFile;
  return findings;
}

Problem ProblemOf(ArchiveCheck::Verdict verdict) {
  switch (verdict) {
    case ArchiveCheck::Verdict::Complete: return Problem::None;
    case ArchiveCheck::Verdict::NotGzip: return Problem::NotGzip;
    case ArchiveCheck::Verdict::GzipCut: return Problem::GzipCut;
    case ArchiveCheck::Verdict::GzipDamaged: return Problem::GzipDamaged;
    case ArchiveCheck::Verdict::TarCut: return Problem::TarCut;
    case ArchiveCheck::Verdict::TarDamaged: break;
  }
  return Problem::TarDamaged;
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

ArchiveFindings VerifyArchive(const std::string& path) {
  ArchiveFindings findings;
  // The companion first: a short read, and its problems are reported even for a sound archive.
  std::optional<ChecksumEntry> expected;
  {
    const OpenedFile companion = OpenRegularFile(path + std::string(kChecksumSuffix));
    if (!companion.file.Valid() && companion.error != ENOENT) return NotOpened(companion, true);
    if (companion.file.Valid()) {
      findings.hasChecksumFile = true;
      std::string text(kLongestChecksumFile + 1, '\0');
      const ssize_t got = ReadFull(companion.file.Get(),
                                   reinterpret_cast<unsigned char*>(text.data()), text.size());
      if (got < 0) return Unreadable(errno, true);
      text.resize(static_cast<std::size_t>(got));
      expected = ParseChecksumFile(text);
      if (!expected) {
        findings.problem = Problem::ChecksumFileBad;
        return findings;
      }
      if (expected->fileName != BaseName(path)) {
        findings.problem = Problem::ChecksumOfAnother;
        findings.checksumNames = expected->fileName;
        return findings;
      }
    }
  }

  const OpenedFile opened = OpenRegularFile(path);
  if (!opened.file.Valid()) return NotOpened(opened, false);
  const UniqueFd& archive = opened.file;
  ::posix_fadvise(archive.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::unique_ptr<unsigned char[]> block(new unsigned char[kReadSize]);
  ArchiveCheck check;
  for (;;) {
    const ssize_t got = ReadFull(archive.Get(), block.get(), kReadSize);
    if (got < 0) return Unreadable(errno);
    // Once the bytes can no longer be an archive, the rest changes nothing.
    if (got == 0 || !check.Feed(block.get(), static_cast<std::size_t>(got))) break;
  }
  const ArchiveCheck::Result checked = check.Finish();
  findings.problem = ProblemOf(checked.verdict);
  if (findings.problem == Problem::None && expected && checked.sha256Hex != expected->hex) {
    findings.problem = Problem::ChecksumMismatch;
  }
  return findings;
}

std::vector<std::string> FolderArchives(const std::string& folder) {
  std::vector<std::string> names;
  const DirHandle dir = OpenDir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with("backup_") || !name.ends_with(".tar.gz")) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      names.emplace_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void VerifyArchives(const std::vector<std::string>& paths, int jobs,
                    const std::function<void(std::size_t, const ArchiveFindings&)>& report) {
  std::vector<std::optional<ArchiveFindings>> done(paths.size());
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      ArchiveFindings findings;
      try {
        findings = VerifyArchive(paths[i]);
      } catch (const std::exception&) {
        findings = Unreadable(EIO);  // out of memory, or no SHA-256 in the crypto library
      }
      const std::lock_guard lock(mutex);
      done[i] = std::move(findings);
      finished.notify_all();
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(paths.size(), static_cast<std::size_t>(std::max(jobs, 1)));
  std::vector<std::jthread> workers;
  for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(work);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done[i].has_value(); });
    const ArchiveFindings findings = *done[i];
    lock.unlock();
    report(i, findings);
  }
}

}  // namespace keepstow
