#include "tar_header.h"

#include <algorithm>
#include <stdexcept>

namespace keepstow::demo_panel {
namespace {

// Writes value as zero-padded octal filling width - 1 bytes, then a NUL (already there).
void PutOctal(TarBlock& block, std::size_t offset, std::size_t width, std::uint64_t value) {
  for (std::size_t i = width - 1; i-- > 0; value >>= 3) {
    block[offset + i] = static_cast<char>('0' + (value & 7));
  }
}

void PutText(TarBlock& block, std::size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

TarBlock RegularFileTarHeader(std::string_view name, std::uint64_t size, std::int64_t mtime) {
  if (name.size() >= 100) throw std::invalid_argument("tar member name too long");
  TarBlock block{};
  PutText(block, 0, name);
  PutOctal(block, 100, 8, 0644);   // mode
  PutOctal(block, 108, 8, 1000);   // uid
  PutOctal(block, 116, 8, 1000);   // gid
  PutOctal(block, 124, 12, size);  // size
  PutOctal(block, 136, 12, static_cast<std::uint64_t>(std::max<std::int64_t>(0, mtime)));
  block[156] = '0';  // regular file
  PutText(block, 257,
          std::string_view("ustar\0"
                           "00",
                           8));
  PutText(block, 265, "site");  // uname
  PutText(block, 297, "site");  // gname
  // The checksum is taken with its own field read as eight blanks.
  std::fill(block.begin() + 148, block.begin() + 156, ' ');
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  PutOctal(block, 148, 7, sum);
  block[154] = '\0';
  block[155] = ' ';
  return block;
}

}  // namespace keepstow::demo_panel
