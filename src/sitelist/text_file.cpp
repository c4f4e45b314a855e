/*
 * Wraps a C stream so that its failures become FileErrors carrying the path, and reads list text
 * through it. LineReader hands out the lines, while MeasureReadableText finds the byte where that
 * reading ends; both must keep the same CR and Ctrl-Z rules, or a record added at the measured
 * place might not be read back.
 */
#include "sitelist/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr int kCtrlZ = 0x1A;

SiteError LineTooLongError(int lineNumber) {
  return SiteError(Win1251FromUtf8("Строка ") + Win1251Text(lineNumber) +
                   Win1251FromUtf8(" файла sites.ini длиннее ") + Win1251Text(kLongestListLine) +
                   Win1251FromUtf8(" байт"));
}

}  // namespace

TextFile::TextFile(const std::string& path, const char* mode) : path_(path) {
  errno = 0;
  stream_.reset(std::fopen(path.c_str(), mode));
  if (!stream_) Fail(errno);
}

TextFile::TextFile(const std::string& path, std::FILE* stream) : path_(path), stream_(stream) {}

TextFile TextFile::Create(const std::string& path, mode_t permissions) {
  // A new file starts at 0600, so others cannot open it before fchmod, which ignores the umask,
  // sets the final bits.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw FileError::FromErrno(errno, path);
  std::FILE* stream = ::fchmod(fd, permissions) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    // close may overwrite errno, so the cause is kept first.
    const int err = errno;
    ::close(fd);
    throw FileError::FromErrno(err, path);
  }
  return TextFile(path, stream);
}

void SyncFolderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void TextFile::Fail(int err) const {
  // A stream call may fail without setting errno; callers such as Write clear it beforehand, so 0
  // means no reason was given.
  throw FileError::FromErrno(err == 0 ? EIO : err, path_);
}

void TextFile::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) != bytes.size()) Fail(errno);
}

void TextFile::Sync() {
  errno = 0;
  if (std::fflush(stream_.get()) != 0) Fail(errno);
  if (::fsync(::fileno(stream_.get())) != 0) Fail(errno);
}

void TextFile::Close() {
  errno = 0;
  // release gives up ownership first: fclose ends the stream even when it fails, and the deleter
  // must not close it again.
  const int result = std::fclose(stream_.release());
  if (result != 0) Fail(errno);
}

std::optional<std::string> LineReader::Next() {
  if (ended_) return std::nullopt;
  std::FILE* stream = file_.Stream();
  std::string line;
  bool anyText = false;  // a byte other than CR since the last line end
  bool lineTextEnded = false;
  std::size_t lineBytes = 0;  // every byte, CR and those after a Ctrl-Z included
  ++lineNumber_;
  for (;;) {
    const int c = std::getc(stream);
    // Bytes that never reach line still count, so a long run of CRs also hits the limit.
    if (c != EOF && c != '\n' && ++lineBytes > kLongestListLine) {
      ended_ = true;
      throw LineTooLongError(lineNumber_);
    }
    if (c == EOF) {
      if (std::ferror(stream)) file_.Fail(errno);
      ended_ = true;
      // A last line without LF is still returned, but a tail of nothing or only CRs is not.
      if (!anyText) return std::nullopt;
      return line;
    }
    if (c == '\n') return line;
    if (c == '\r') continue;
    if (c == kCtrlZ && !anyText) {
      ended_ = true;
      return std::nullopt;
    }
    anyText = true;
    // For "ab", Ctrl-Z, "cd" and LF the line is "ab"; the rest is read and dropped.
    if (c == kCtrlZ) lineTextEnded = true;
    if (!lineTextEnded) line.push_back(static_cast<char>(c));
  }
}

ReadableExtent MeasureReadableText(TextFile& file) {
  std::FILE* stream = file.Stream();
  if (std::fseek(stream, 0, SEEK_SET) != 0) file.Fail(errno);
  ReadableExtent extent;
  bool atLineStart = true;  // only CR bytes since the last line end
  long offset = 0;
  for (int c; (c = std::getc(stream)) != EOF; ++offset) {
    if (c == '\r') continue;
    if (c == kCtrlZ && atLineStart) {
      extent.stoppedAtCtrlZ = true;
      break;
    }
    atLineStart = c == '\n';
  }
  if (std::ferror(stream)) file.Fail(errno);
  // The break skips the increment, so size is the offset of the Ctrl-Z itself: 3 for "a", CR, LF,
  // Ctrl-Z.
  extent.size = offset;
  extent.endsWithLineEnd = atLineStart;
  return extent;
}

}  // namespace keepstow
