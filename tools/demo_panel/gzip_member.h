#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keepstow::demo_panel {

// Gzip members that can be concatenated into one multi-member .gz stream.

// A member whose deflate data is stored blocks: no compression work at all, only a CRC. The
// optional comment goes into the header (FCOMMENT); it lets the archive be padded to an exact size.
std::string StoredGzipMember(std::string_view data, std::string_view comment = {});

// The byte length StoredGzipMember gives for data of data_size bytes and a comment of
// comment_size bytes (the comment's closing zero byte included when comment_size > 0).
std::uint64_t StoredGzipMemberSize(std::uint64_t data_size, std::uint64_t comment_size = 0);

// A member compressed with zlib at the given level.
std::string DeflatedGzipMember(std::string_view data, int level);

}  // namespace keepstow::demo_panel
