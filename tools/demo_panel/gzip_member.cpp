/*
 * Builds gzip members in memory, by two routes. One wraps the data unchanged in stored deflate
 * blocks, so the member's length follows from the sizes alone and can be worked out beforehand
 * with the same block arithmetic. The other lets zlib compress and write the wrapper. Both return
 * the finished member as a string.
 */
#include "gzip_member.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace keepstow::demo_panel {
namespace {

constexpr std::uint64_t kMaxStoredBlock = 65535;
constexpr std::uint64_t kHeaderSize = 10;
constexpr std::uint64_t kTrailerSize = 8;
constexpr std::uint64_t kBlockHeaderSize = 5;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kOsUnix = 3;

void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Rounds up, so 65536 bytes need two blocks. Empty data still counts one, because a deflate stream
// needs a final block.
std::uint64_t StoredBlockCount(std::uint64_t data_size) {
  return std::max<std::uint64_t>(1, (data_size + kMaxStoredBlock - 1) / kMaxStoredBlock);
}

}  // namespace

// Empty data without a comment gives 10 + 5 + 0 + 8 = 23 bytes. This must stay in step with what
// StoredGzipMember appends.
std::uint64_t StoredGzipMemberSize(std::uint64_t data_size, std::uint64_t comment_size) {
  return kHeaderSize + comment_size + kBlockHeaderSize * StoredBlockCount(data_size) + data_size +
         kTrailerSize;
}

std::string StoredGzipMember(std::string_view data, std::string_view comment) {
  const std::uint64_t comment_size = comment.empty() ? 0 : comment.size() + 1;
  std::string out;
  out.reserve(StoredGzipMemberSize(data.size(), comment_size));
  const unsigned char flags = comment.empty() ? 0 : kFlagComment;
  out +=
      {'\x1f', '\x8b', '\x08', static_cast<char>(flags), 0, 0, 0, 0, 0, static_cast<char>(kOsUnix)};
  if (!comment.empty()) {
    out += comment;
    out.push_back('\0');
  }
  std::uint64_t offset = 0;
  // The body runs once even for empty data, which writes the one final block that StoredBlockCount
  // counts.
  do {
    const auto length = static_cast<std::uint32_t>(std::min(kMaxStoredBlock, data.size() - offset));
    const bool last = offset + length == data.size();
    out.push_back(last ? '\x01' : '\x00');
    AppendLittleEndian(out, length, 2);
    // A stored block repeats its length as a one's complement: length 5 is written 05 00 FA FF.
    AppendLittleEndian(out, ~length & 0xFFFF, 2);
    out.append(data.substr(offset, length));
    offset += length;
  } while (offset < data.size());
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  AppendLittleEndian(out, static_cast<std::uint32_t>(crc), 4);
  AppendLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

std::string DeflatedGzipMember(std::string_view data, int level) {
  z_stream stream{};
  // windowBits 15 + 16 asks zlib for the gzip wrapper.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib: deflateInit2 failed");
  }
  // With room for the worst case, a single deflate call with Z_FINISH can complete the member.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked after deflateEnd, so zlib's state is freed before the throw too.
  if (result != Z_STREAM_END) throw std::runtime_error("zlib: deflate did not finish");
  return out;
}

}  // namespace keepstow::demo_panel
