#include "backup/archive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "sitelist/native_path.h"
#include "base/system_error_text.h"

namespace keepstow {

namespace {

// Pieces arrive in blocks of at most 32 KiB; gather them so the disk sees large writes.
constexpr std::size_t kBufferSize = 1024 * 1024;
constexpr std::size_t kDirectWrite = 256 * 1024;
// The archive must be on the disk before it gets its name. Starting the write-back as the
// bytes come, rather than all at once at the end, keeps that final flush short.
constexpr off_t kWriteBackEvery = 8 * 1024 * 1024;

std::string CannotCreate(const std::string& path, std::string reason) {
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  return "Cannot create file \"" + path + "\". " + reason;
}

}  // namespace

bool ArchiveFile::IsPlainFileName(const std::string& fileName) {
  return fileName.find_first_of("/\\:") == std::string::npos;
}

ArchiveFile::ArchiveFile(const std::string& folder, const std::string& fileName)
    : finalPath_(folder + fileName), partPath_(finalPath_ + ".part") {
  if (!IsPlainFileName(fileName)) {
    throw KeepstowError(CannotCreate(PathForDisplay(finalPath_),
                                     "The file name holds a path separator or a colon"));
  }
  fd_ = ::open(partPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw KeepstowError(CannotCreate(PathForDisplay(finalPath_), SystemErrorText(errno)));
}

ArchiveFile::~ArchiveFile() { Discard(); }

void ArchiveFile::Discard() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(partPath_.c_str());
}

void ArchiveFile::Write(const char* data, std::size_t size) {
  if (buffer_.size() + size > kBufferSize) FlushBuffer();
  if (size >= kDirectWrite) {
    // Large enough for the disk as it is: no copy through the buffer.
    WriteAll(data, size);
    return;
  }
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_.append(data, size);
}

void ArchiveFile::FlushBuffer() {
  WriteAll(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void ArchiveFile::WriteAll(const char* next, std::size_t left) {
  while (left > 0) {
    const ssize_t written = ::write(fd_, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw EInOutError::FromErrno(errno, partPath_);
    }
    next += written;
    left -= static_cast<std::size_t>(written);
    written_ += written;
  }
  if (written_ - writtenBack_ >= kWriteBackEvery) {
    ::sync_file_range(fd_, writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
  }
}

void ArchiveFile::Commit() {
  FlushBuffer();
  if (::fsync(fd_) != 0) throw EInOutError::FromErrno(errno, partPath_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(partPath_.c_str());
    throw EInOutError::FromErrno(err, partPath_);
  }
  if (std::rename(partPath_.c_str(), finalPath_.c_str()) != 0) {
    const int err = errno;
    ::unlink(partPath_.c_str());
    throw EInOutError::FromErrno(err, finalPath_);
  }
  // The new name is part of the folder: flush it too, so that it survives a power cut.
  const std::string folder = finalPath_.substr(0, finalPath_.find_last_of('/') + 1);
  const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

}  // namespace keepstow
