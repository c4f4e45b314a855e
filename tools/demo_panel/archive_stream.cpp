/*
 * Walks an archive as numbered pieces, each a whole gzip member, and hands out slices of them.
 * Next and Skip share one position, a piece number and an offset inside it, and both move on as
 * soon as a piece is used up. A stream over ready-made bytes uses the offset alone.
 */
#include "archive_stream.h"

#include <algorithm>

#include "gzip_member.h"
#include "tar_header.h"

namespace keepstow::demo_panel {

// With two files the pieces are 0 header, 1 data, 2 header, 3 data, 4 end, so piece / 2 is the
// file and an odd number means its data.
std::string_view ArchiveStream::Piece(std::uint64_t piece) {
  const std::uint64_t file = piece / 2;
  if (file == archive_.file_count()) return archive_.EndMember();
  if (piece % 2 == 1) return archive_.DataMember(file);
  // A header cut off by max_bytes is asked for again on the next call, and is then taken from
  // headers_ instead of being made a second time.
  if (header_piece_ != piece) {
    const TarBlock header =
        RegularFileTarHeader(archive_.FileName(file), archive_.FileSize(file), archive_.mtime());
    // A deque leaves its strings in place when more are added at the back, so buffers handed out
    // earlier in the same call stay valid.
    headers_.push_back(StoredGzipMember(std::string_view(header.data(), header.size())));
    header_piece_ = piece;
  }
  return headers_.back();
}

std::size_t ArchiveStream::Next(std::vector<boost::asio::const_buffer>& out,
                                std::size_t max_bytes) {
  // Only the newest header can still be in use: the one the last call may have stopped inside.
  while (headers_.size() > 1) headers_.pop_front();
  if (whole_) {
    const std::size_t take = std::min(whole_->size() - offset_, max_bytes);
    out.emplace_back(whole_->data() + offset_, take);
    offset_ += take;
    return take;
  }
  std::size_t total = 0;
  while (total < max_bytes && !done()) {
    const std::string_view piece = Piece(piece_);
    const std::size_t take = std::min(piece.size() - offset_, max_bytes - total);
    out.emplace_back(piece.data() + offset_, take);
    total += take;
    offset_ += take;
    if (offset_ == piece.size()) {
      ++piece_;
      offset_ = 0;
    }
  }
  return total;
}

void ArchiveStream::Skip(std::uint64_t bytes) {
  if (whole_) {
    offset_ += static_cast<std::size_t>(std::min<std::uint64_t>(bytes, whole_->size() - offset_));
    return;
  }
  while (bytes > 0 && !done()) {
    const std::size_t size = Piece(piece_).size();
    while (headers_.size() > 1) headers_.pop_front();
    const std::uint64_t take = std::min<std::uint64_t>(size - offset_, bytes);
    bytes -= take;
    offset_ += static_cast<std::size_t>(take);
    if (offset_ == size) {
      ++piece_;
      offset_ = 0;
    }
  }
}

std::string WholeArchive(const ArchiveTemplate& archive) {
  std::string bytes;
  bytes.reserve(archive.size());
  ArchiveStream stream(archive);
  std::vector<boost::asio::const_buffer> buffers;
  while (!stream.done()) {
    buffers.clear();
    stream.Next(buffers, 1 << 20);
    for (const auto& buffer : buffers) {
      bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
    }
  }
  return bytes;
}

}  // namespace keepstow::demo_panel
