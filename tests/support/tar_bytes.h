#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keepstow::testing {

// Tar streams built member by member, as a control panel's packer writes them.
class TarBuilder {
 public:
  // A member with a ustar header (GNU's "ustar  " magic when gnuMagic). The header's size field
  // says sizeField when given, else the content's size; typeflag '0' is a regular file.
  TarBuilder& Member(const std::string& name, const std::string& content, char typeflag = '0',
                     std::optional<std::uint64_t> sizeField = std::nullopt, bool gnuMagic = false);
  TarBuilder& File(const std::string& name, const std::string& content) {
    return Member(name, content);
  }
  // A GNU long name ('L') followed by its file, whose own header holds the name cut short.
  TarBuilder& LongNamedFile(const std::string& name, const std::string& content);
  // A pax extended header ('x') with the file's path, size and mtime records, then the file,
  // whose ustar size field says 0: only the pax "size" record gives its true size.
  TarBuilder& PaxSizedFile(const std::string& name, const std::string& content);
  // Raw bytes as they are.
  TarBuilder& Raw(const std::string& bytes);
  // The two zero blocks that end an archive, then padding zero bytes.
  TarBuilder& End(std::size_t padding = 0);

  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// One pax record, "<length> key=value\n", its length counting itself.
std::string PaxRecord(const std::string& keyword, const std::string& value);

// A ustar header block: the checksum filled in after everything else.
std::string TarHeader(const std::string& name, std::uint64_t size, char typeflag,
                      bool gnuMagic = false);

// A complete backup archive as a panel sends it: a tar holding one file with content,
// gzipped.
std::string TarGzOf(const std::string& content);

}  // namespace keepstow::testing
