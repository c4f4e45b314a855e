#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace keepstow {

// An open C stream that is always closed; every failure raises FileError.
class TextFile {
 public:
  // mode as for fopen ("rb", "wb", "ab", "r+b").
  TextFile(const std::string& path, const char* mode);
  // Creates or empties path for writing ("wb") with exactly these permission bits, whatever
  // the umask; a link at path is refused, never written through.
  static TextFile Create(const std::string& path, mode_t permissions);

  // Closes and reports a failed close (a buffered write that never reached the disk).
  void Close();
  // Pushes written bytes to the disk before the file replaces another one.
  void Sync();

  void Write(std::string_view bytes);
  std::FILE* Stream() const { return stream_.get(); }
  const std::string& Path() const { return path_; }

  [[noreturn]] void Fail(int err) const;

 private:
  TextFile(const std::string& path, std::FILE* stream);

  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string path_;
  std::unique_ptr<std::FILE, Closer> stream_;
};

// Flushes the folder that holds path, so that a name just given in it survives a power cut.
// Best effort: the file itself is on the disk already.
void SyncFolderOf(const std::string& path);

// Reads lines by the list file's rules: LF ends a line, every CR is dropped, a Ctrl-Z at the
// start of a line ends the file and one inside a line ends that line's text. A line of more
// than kLongestListLine bytes is no list line: it raises a SiteError naming its line number
// rather than being held whole in memory.
class LineReader {
 public:
  explicit LineReader(TextFile& file) : file_(file) {}
  std::optional<std::string> Next();

 private:
  TextFile& file_;
  bool ended_ = false;
  int lineNumber_ = 0;
};

// Far more than a record's 160 columns and whatever a hand edit may add after them.
constexpr std::size_t kLongestListLine = 4096;

// Byte offset where the readable text ends: a Ctrl-Z at a line start, or the file's end.
// The second value tells whether the readable text ends with a line end (or is empty).
struct ReadableExtent {
  long size = 0;
  bool endsWithLineEnd = true;
  bool stoppedAtCtrlZ = false;
};
ReadableExtent MeasureReadableText(TextFile& file);

}  // namespace keepstow
