#include "folder/archive_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ascii_text.h"
#include "base/errors.h"
#include "base/system_error_text.h"
#include "integrity/checksum_file.h"
#include "sitelist/native_path.h"
#include "sitelist/text_file.h"

namespace keepstow {

namespace {

// Pieces arrive in blocks of at most 32 KiB; gather them so the disk sees large writes.
constexpr std::size_t kBufferSize = 1024 * 1024;
constexpr std::size_t kDirectWrite = 256 * 1024;
// The archive must be on the disk before it gets its name. Starting the write-back as the
// bytes come, rather than all at once at the end, keeps that final flush short.
constexpr off_t kWriteBackEvery = 8 * 1024 * 1024;

constexpr std::string_view kPartSuffix = ".part";
constexpr std::size_t kRandomDigits = 8;

Win1251Text CannotCreate(const Win1251Text& path, const Win1251Text& reason) {
  std::string bytes = reason.Bytes();
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '.')) bytes.pop_back();
  return "Cannot create file \"" + path + "\". " + Win1251Text::FromListBytes(std::move(bytes));
}

std::string RandomDigits() {
  unsigned value = 0;
  if (::getrandom(&value, sizeof value, 0) != sizeof value) value = static_cast<unsigned>(::rand());
  char text[kRandomDigits + 1];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

bool AllOf(std::string_view text, bool (*accept)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), accept);
}

// Writes all of text to fd; false with errno set when it cannot.
bool WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Creates "<finalPath>.<pid>.<random>.part", a name of our own, created by us: nothing planted
// there (a link, another run's file) is ever written through or taken over. -1 with errno set
// when the folder refuses it.
int CreatePartFile(const std::string& finalPath, std::string& partPath) {
  const std::string prefix = finalPath + "." + std::to_string(::getpid()) + ".";
  for (int attempt = 0;; ++attempt) {
    partPath = prefix + RandomDigits() + std::string(kPartSuffix);
    const int fd =
        ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST || attempt == 8) return fd;
  }
}

}  // namespace

bool ArchiveFile::IsPlainFileName(const std::string& fileName) {
  return fileName.find_first_of("/\\:") == std::string::npos;
}

bool ArchiveFile::IsPartFileOf(std::string_view name, std::string_view archiveName) {
  if (!name.starts_with(archiveName) || !name.ends_with(kPartSuffix)) return false;
  std::string_view middle = name.substr(archiveName.size());
  middle.remove_suffix(kPartSuffix.size());
  if (middle.empty()) return true;
  // ".<pid>.<random>"
  if (!middle.starts_with('.')) return false;
  middle.remove_prefix(1);
  const std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view random = middle.substr(dot + 1);
  return AllOf(middle.substr(0, dot), IsAsciiDigit) && random.size() == kRandomDigits &&
         AllOf(random, IsLowerHexDigit);
}

ArchiveFile::ArchiveFile(const std::string& folder, const std::string& fileName)
    : finalPath_(folder + fileName) {
  if (!IsPlainFileName(fileName)) {
    throw KeepstowError(
        CannotCreate(PathForDisplay(finalPath_),
                     Win1251Text("The file name holds a path separator or a colon")));
  }
  // Whatever stands under the final name (a folder, a link, a file that appeared since the
  // skip rule looked) would refuse the archive at the end: say so now, not after the download.
  struct stat existing {};
  if (::lstat(finalPath_.c_str(), &existing) == 0) {
    throw KeepstowError(CannotCreate(PathForDisplay(finalPath_),
                                     SystemErrorText(S_ISDIR(existing.st_mode) ? EISDIR : EEXIST)));
  }
  OpenPartFile();
}

void ArchiveFile::OpenPartFile() {
  fd_.Reset(CreatePartFile(finalPath_, partPath_));
  if (!fd_.Valid()) {
    throw KeepstowError(CannotCreate(PathForDisplay(finalPath_), SystemErrorText(errno)));
  }
}

ArchiveFile::~ArchiveFile() {
  Discard();
}

void ArchiveFile::Discard() noexcept {
  if (!fd_.Valid()) return;
  fd_.Reset();
  ::unlink(partPath_.c_str());
}

void ArchiveFile::Write(const char* data, std::size_t size) {
  if (size >= kDirectWrite) {
    // Large enough for the disk as it is: no copy through the buffer, but after what the
    // buffer already holds.
    if (!buffer_.empty()) FlushBuffer();
    WriteAll(data, size);
    return;
  }
  if (buffer_.size() + size > kBufferSize) FlushBuffer();
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_.append(data, size);
}

void ArchiveFile::FlushBuffer() {
  WriteAll(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void ArchiveFile::WriteAll(const char* next, std::size_t left) {
  while (left > 0) {
    const ssize_t written = ::write(fd_.Get(), next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno(errno, partPath_);
    }
    next += written;
    left -= static_cast<std::size_t>(written);
    written_ += written;
  }
  if (written_ - writtenBack_ >= kWriteBackEvery) {
    ::sync_file_range(fd_.Get(), writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
  }
}

void ArchiveFile::Commit(std::string_view checksumLine) {
  FlushBuffer();
  if (::fsync(fd_.Get()) != 0) throw FileError::FromErrno(errno, partPath_);
  // Closed by hand: a failed close can mean the data never reached the disk.
  const int fd = fd_.Release();
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(partPath_.c_str());
    throw FileError::FromErrno(err, partPath_);
  }
  std::string checksumPath;
  try {
    if (!checksumLine.empty()) checksumPath = WriteChecksumFile(checksumLine);
    TakeFinalName();
  } catch (...) {
    ::unlink(partPath_.c_str());
    if (!checksumPath.empty()) ::unlink(checksumPath.c_str());
    throw;
  }
  // The new name is part of the folder: flush it too, so that it survives a power cut.
  SyncFolderOf(finalPath_);
}

std::string ArchiveFile::WriteChecksumFile(std::string_view checksumLine) const {
  const std::string path = finalPath_ + std::string(kChecksumSuffix);
  std::string part;
  const int fd = CreatePartFile(path, part);
  if (fd < 0) throw FileError::FromErrno(errno, path);
  bool written = WriteWhole(fd, checksumLine) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) {
    ::unlink(part.c_str());
    throw FileError::FromErrno(err, part);
  }
  // Replaces what stands there: a companion whose archive is gone (the skip rule found none).
  if (::rename(part.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(part.c_str());
    throw FileError::FromErrno(err, path);
  }
  // In place on the disk before the archive can be.
  SyncFolderOf(path);
  return path;
}

void ArchiveFile::TakeFinalName() {
  // Never in place of what another process put there meanwhile: a file there is a backup
  // this run did not make, and a link there must not be replaced by ours either.
  int result =
      ::renameat2(AT_FDCWD, partPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without that kind of rename: a new hard link refuses an existing name too.
    result = ::link(partPath_.c_str(), finalPath_.c_str());
    if (result == 0) ::unlink(partPath_.c_str());
  }
  if (result == 0) return;
  const int err = errno;
  ::unlink(partPath_.c_str());
  if (err == EEXIST) {
    throw KeepstowError(CannotCreate(PathForDisplay(finalPath_), SystemErrorText(EEXIST)));
  }
  throw FileError::FromErrno(err, finalPath_);
}

}  // namespace keepstow
