#pragma once

#include <cstdint>
#include <string>

namespace keepstow::demo_panel {

// Everything an archive response is made of, prepared once at start-up and shared by every
// connection, so that serving an archive costs little more than the socket writes.
//
// The archive is one .tar.gz stream made of gzip members that a reader inflates as one: for each
// file a small stored member with its tar header, then its data, which is one of two prepared
// members (site text, or incompressible bytes) reused for every file of that kind; then one last
// file of incompressible bytes cut to fit; then a member with the two zero blocks that end the tar.
// Text and incompressible files are equal in number and size; the text compresses about 4.5 to 1,
// so about four fifths of the compressed bytes are the incompressible files'.
// The last member's header comment pads the archive to the requested size exactly; only a
// request below MinimumSize() gives a larger archive than asked for.
class ArchiveTemplate {
 public:
  explicit ArchiveTemplate(std::uint64_t requested_size);

  static std::uint64_t MinimumSize();

  // The exact byte length of the compressed archive.
  std::uint64_t size() const { return size_; }
  // Files in the archive, the last (fitted) one included.
  std::uint64_t file_count() const { return full_files_ + 1; }

  std::string FileName(std::uint64_t file) const;
  std::uint64_t FileSize(std::uint64_t file) const;
  // The gzip member that holds the file's data.
  const std::string& DataMember(std::uint64_t file) const;
  // The gzip member that ends the tar.
  const std::string& EndMember() const { return end_member_; }
  std::int64_t mtime() const { return mtime_; }

 private:
  bool IsText(std::uint64_t file) const { return file < full_files_ && file % 2 == 0; }

  std::uint64_t unit_size_ = 0;
  std::string text_member_;
  std::string binary_member_;
  std::string last_member_;
  std::uint64_t last_file_size_ = 0;
  std::string end_member_;
  std::uint64_t full_files_ = 0;
  std::uint64_t size_ = 0;
  std::int64_t mtime_ = 0;
};

}  // namespace keepstow::demo_panel
