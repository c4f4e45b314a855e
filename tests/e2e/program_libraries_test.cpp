// keepstow-run is meant for servers with no display: the libraries it asks the loader for
// (its ELF dynamic section's DT_NEEDED entries) must hold nothing that draws on a screen.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace keepstow {
namespace {

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::vector<char> bytes(static_cast<std::size_t>(file.tellg()));
  file.seekg(0);
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

template <typename T>
T At(const std::vector<char>& bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    throw std::runtime_error("ELF structure past the end of the file");
  }
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The DT_NEEDED names of a 64-bit ELF file of this machine's byte order.
std::vector<std::string> NeededLibraries(const std::string& path) {
  const std::vector<char> bytes = FileBytes(path);
  const auto header = At<Elf64_Ehdr>(bytes, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error(path + " is not a 64-bit ELF file");
  }
  auto section = [&](std::uint64_t index) {
    return At<Elf64_Shdr>(bytes, header.e_shoff + index * header.e_shentsize);
  };
  std::vector<std::string> needed;
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr dynamic = section(i);
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr strings = section(dynamic.sh_link);
    for (std::uint64_t at = dynamic.sh_offset; at < dynamic.sh_offset + dynamic.sh_size;
         at += sizeof(Elf64_Dyn)) {
      const auto entry = At<Elf64_Dyn>(bytes, at);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      const std::uint64_t name = strings.sh_offset + entry.d_un.d_val;
      if (name >= bytes.size()) throw std::runtime_error("DT_NEEDED name past the end of the file");
      needed.emplace_back(bytes.data() + name, strnlen(bytes.data() + name, bytes.size() - name));
    }
  }
  return needed;
}

TEST(KeepstowRunLibraries, NoneOfThemDrawsOnAScreen) {
  const std::vector<std::string> needed = NeededLibraries(KEEPSTOW_RUN_PATH);
  // The reading itself works: the C library is always there.
  ASSERT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
  const char* const screenLibraries[] = {
      "libQt6Gui", "libQt6Widgets", "libQt6OpenGL",  "libQt6XcbQpa", "libX11",
      "libxcb",    "libxkbcommon",  "libEGL",        "libGL",        "libGLX",
      "libOpenGL", "libwayland",    "libfontconfig", "libfreetype",  "libharfbuzz"};
  for (const std::string& library : needed) {
    for (const std::string prefix : screenLibraries) {
      // A name's stem ends at "." or "-": "libGL" is libGL.so.1, not libGLdispatch.so.0.
      const bool matches = library.starts_with(prefix) && library.size() > prefix.size() &&
                           (library[prefix.size()] == '.' || library[prefix.size()] == '-');
      EXPECT_FALSE(matches) << "keepstow-run needs the screen library " << library;
    }
  }
}

}  // namespace
}  // namespace keepstow
