#pragma once

#include <boost/asio/buffer.hpp>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_template.h"

namespace keepstow::demo_panel {

// One reading of an archive, front to back: hands out the archive's next bytes as buffers that
// point into the shared template, plus a small header member made for each file on the way.
class ArchiveStream {
 public:
  explicit ArchiveStream(const ArchiveTemplate& archive) : archive_(archive) {}
  // A reading of these bytes instead, which must outlive the stream.
  ArchiveStream(const ArchiveTemplate& archive, std::string_view whole)
      : archive_(archive), whole_(whole) {}

  bool done() const {
    return whole_ ? offset_ == whole_->size() : piece_ > 2 * archive_.file_count();
  }

  // Appends buffers holding the next bytes, at most max_bytes of them, and returns their count.
  // The buffers stay valid until the next call.
  std::size_t Next(std::vector<boost::asio::const_buffer>& out, std::size_t max_bytes);
  // Goes past the next bytes without handing them out, for a body that starts further on.
  void Skip(std::uint64_t bytes);

 private:
  std::string_view Piece(std::uint64_t piece);

  const ArchiveTemplate& archive_;
  std::optional<std::string_view> whole_;
  // Pieces: header member and data member of each file in turn, then the end member.
  std::uint64_t piece_ = 0;
  std::size_t offset_ = 0;
  std::deque<std::string> headers_;
  std::uint64_t header_piece_ = UINT64_MAX;
};

// The whole archive in memory, for a body that must be made from all of it.
std::string WholeArchive(const ArchiveTemplate& archive);

}  // namespace keepstow::demo_panel
