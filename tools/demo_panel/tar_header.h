#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace keepstow::demo_panel {

inline constexpr std::size_t kTarBlockSize = 512;
using TarBlock = std::array<char, kTarBlockSize>;

// The ustar header block of a regular file (mode 0644). The name must be shorter than 100 bytes.
TarBlock RegularFileTarHeader(std::string_view name, std::uint64_t size, std::int64_t mtime);

}  // namespace keepstow::demo_panel
