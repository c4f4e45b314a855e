#include "history/unrecorded_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/unique_fd.h"
#include "history/history_error.h"
#include "history/history_files.h"
#include "history/history_time.h"

namespace keepstow::history {

namespace {

// A mark is one line; only so much of a file at its name is read.
constexpr std::size_t kLongestMark = 4096;

std::string MarkPath(std::string_view folder) {
  return FolderFilePath(folder, kUnrecordedMarkName);
}

// One line, whatever line ends the reason holds.
std::string MarkLine(std::string_view reasonUtf8, std::chrono::sys_seconds when) {
  std::string line = UtcText(when) + " ";
  for (const char c : reasonUtf8) line += c == '\n' || c == '\r' ? ' ' : c;
  return line + "\n";
}

bool WriteAllAt(int fd, std::string_view bytes) {
  off_t at = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    at += written;
  }
  return true;
}

// Written to a file of its own and renamed over the old mark, so that a reader never meets
// half a line and whatever stood at the name, a link included, is replaced rather than
// written through. Renamed even when the text did not fit on the disk.
bool ReplaceMark(const std::string& path, const std::string& line) {
  std::string fresh = path + ".XXXXXX";
  const UniqueFd file(::mkostemp(fresh.data(), O_CLOEXEC));  // 0600
  if (!file.Valid()) return false;
  if (WriteAllAt(file.Get(), line)) ::fsync(file.Get());
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return false;
  }
  return true;
}

// Where no file can be made in the folder, an old mark is written over where it stands:
// over its old bytes first, which needs no free space as long as the old text was as long.
void RewriteMarkInPlace(const std::string& path, const std::string& line) {
  const UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if ((info.st_mode & 077) != 0) ::fchmod(file.Get(), 0600);
  // Half a new line over half an old one would tell neither: then the mark is left empty.
  const off_t length = WriteAllAt(file.Get(), line) ? static_cast<off_t>(line.size()) : 0;
  if (::ftruncate(file.Get(), length) != 0) {
    // Shortening needs no space; should it fail all the same, the mark stands as it is.
  }
}

// Reads up to kLongestMark bytes; false with errno set when reading fails.
bool ReadStart(int fd, std::string& bytes) {
  bytes.resize(kLongestMark);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return true;
}

}  // namespace

void MarkUnrecorded(std::string_view folder, std::string_view reasonUtf8,
                    std::chrono::sys_seconds when) noexcept {
  try {
    const std::string path = MarkPath(folder);
    const std::string line = MarkLine(reasonUtf8, when);
    if (!ReplaceMark(path, line)) RewriteMarkInPlace(path, line);
  } catch (...) {
    // Out of memory while making a line: there is nothing left to mark with.
  }
}

void ClearUnrecordedMark(std::string_view folder) {
  const std::string path = MarkPath(folder);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw HistoryError(path, SystemErrorUtf8(errno));
  }
}

std::optional<std::string> UnrecordedMark(std::string_view folder) {
  const std::string path = MarkPath(folder);
  try {
    if (!RegularFileStandsAt(path)) return std::nullopt;
  } catch (const HistoryError& e) {
    return e.what();  // a folder or a FIFO at the name marks as well as a file
  }
  const UniqueFd file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file.Valid()) {
    if (errno == ENOENT) return std::nullopt;  // cleared in the meantime
    return FileProblemText(path, SystemErrorUtf8(errno));
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) return FileProblemText(path, SystemErrorUtf8(errno));
  if (!S_ISREG(info.st_mode)) return FileProblemText(path, NotRegularFileText(info.st_mode));
  std::string text;
  if (!ReadStart(file.Get(), text)) return FileProblemText(path, SystemErrorUtf8(errno));
  text.resize(std::min(text.find('\n'), text.size()));
  if (text.empty()) {
    return FileProblemText(
        path, "отметка пуста: какой-то запуск не записал историю, но когда и почему, неизвестно");
  }
  return text;
}

}  // namespace keepstow::history
