/*
 * Assembles tar archives in memory for tests. A member is a header block from TarHeader, then its
 * content filled up to whole 512-byte blocks, and the order of the chained calls is the order in
 * the archive. A given size field changes the header alone, not the bytes that follow. End()
 * belongs last, since it writes the closing zero blocks.
 */
#include "support/tar_bytes.h"

#include <algorithm>
#include <cstring>

#include "support/gzip_bytes.h"

namespace keepstow::testing {

namespace {

constexpr std::size_t kBlock = 512;

// Fills width - 1 digits from the right and leaves the field's last byte alone, so 0644 in a width
// of 8 gives "0000644" and the NUL already there.
void PutOctal(std::string& block, std::size_t offset, std::size_t width, std::uint64_t value) {
  for (std::size_t i = width - 1; i-- > 0; value >>= 3) {
    block[offset + i] = static_cast<char>('0' + (value & 7));
  }
}

std::string Padded(const std::string& content) {
  // The outer remainder keeps content of exactly 512 bytes, or of none, from gaining a whole block
  // of padding.
  return content + std::string((kBlock - content.size() % kBlock) % kBlock, '\0');
}

}  // namespace

std::string TarHeader(const std::string& name, std::uint64_t size, char typeflag, bool gnuMagic) {
  std::string block(kBlock, '\0');
  std::memcpy(block.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  PutOctal(block, 100, 8, 0644);
  PutOctal(block, 108, 8, 1000);
  PutOctal(block, 116, 8, 1000);
  PutOctal(block, 124, 12, size);
  PutOctal(block, 136, 12, 1765000000);
  block[156] = typeflag;
  std::memcpy(block.data() + 257,
              gnuMagic ? "ustar  "
                       : "ustar\0"
                         "00",
              8);
  // The checksum is defined over a header whose own checksum field holds blanks, so they must be
  // in place before the sum. Width 7 then writes six digits and leaves the last two blanks.
  std::fill(block.begin() + 148, block.begin() + 156, ' ');
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  PutOctal(block, 148, 7, sum);
  return block;
}

std::string PaxRecord(const std::string& keyword, const std::string& value) {
  const std::string body = " " + keyword + "=" + value + "\n";
  // The length counts its own digits, so it is searched upwards: for path=ab the body has 9 bytes,
  // 10 fails because 2 + 9 is 11, and 11 fits.
  std::size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

TarBuilder& TarBuilder::Member(const std::string& name, const std::string& content, char typeflag,
                               std::optional<std::uint64_t> sizeField, bool gnuMagic) {
  bytes_ += TarHeader(name, sizeField.value_or(content.size()), typeflag, gnuMagic);
  bytes_ += Padded(content);
  return *this;
}

TarBuilder& TarBuilder::LongNamedFile(const std::string& name, const std::string& content) {
  Member("././@LongLink", name + '\0', 'L', std::nullopt, true);
  return Member(name.substr(0, 99), content, '0', std::nullopt, true);
}

TarBuilder& TarBuilder::PaxSizedFile(const std::string& name, const std::string& content) {
  Member("PaxHeaders/" + name,
         PaxRecord("path", name) + PaxRecord("size", std::to_string(content.size())) +
             PaxRecord("mtime", "1765000000.5"),
         'x');
  return Member(name, content, '0', 0);
}

TarBuilder& TarBuilder::Raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

TarBuilder& TarBuilder::End(std::size_t padding) {
  bytes_ += std::string(2 * kBlock + padding, '\0');
  return *this;
}

std::string TarGzOf(const std::string& content) {
  return GzipOf(TarBuilder().File("site/files.txt", content).End().Bytes());
}

}  // namespace keepstow::testing
