#pragma once

#include <cstdint>
#include <string_view>

namespace keepstow::demo_panel {

// Reads a byte count such as "4096", "512K", "10M", "1G" or "1GiB" (binary multiples, any letter
// case). Throws std::invalid_argument with a message naming the text when it is not one.
std::uint64_t ParseByteCount(std::string_view text);

}  // namespace keepstow::demo_panel
