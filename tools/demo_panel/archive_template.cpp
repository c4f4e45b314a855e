#include "archive_template.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "gzip_member.h"
#include "site_content.h"
#include "tar_header.h"

namespace keepstow::demo_panel {
namespace {

constexpr std::uint64_t kMaxUnit = 1 << 20;
constexpr std::uint64_t kHeaderMemberSize = 10 + 5 + kTarBlockSize + 8;
constexpr std::uint64_t kEndBlocks = 2 * kTarBlockSize;
// The end member with the shortest comment: one blank and its zero byte.
const std::uint64_t kEndMemberMinSize = StoredGzipMemberSize(kEndBlocks, 2);
const std::uint64_t kFinishMinSize =
    kHeaderMemberSize + StoredGzipMemberSize(0) + kEndMemberMinSize;

std::uint64_t RoundUpToBlock(std::uint64_t n) {
  return (n + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize;
}

// Files of a sixteenth of the archive, between one tar block and 1 MiB: a 1 GiB archive holds
// about 1700 files, a 100 KiB one about 20.
std::uint64_t UnitSizeFor(std::uint64_t requested_size) {
  return std::clamp<std::uint64_t>(RoundUpToBlock(requested_size / 16), kTarBlockSize, kMaxUnit);
}

}  // namespace

std::uint64_t ArchiveTemplate::MinimumSize() {
  return kFinishMinSize;
}

ArchiveTemplate::ArchiveTemplate(std::uint64_t requested_size)
    : unit_size_(UnitSizeFor(requested_size)),
      mtime_(std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count()) {
  const std::string binary = IncompressibleBytes(unit_size_, 1);
  text_member_ = DeflatedGzipMember(SiteText(unit_size_, 2), 6);
  binary_member_ = StoredGzipMember(binary);

  // Whole files, text and binary by turns, while the rest still fits.
  const std::uint64_t target = std::max(requested_size, kFinishMinSize);
  std::uint64_t used = 0;
  for (;;) {
    const std::uint64_t next =
        kHeaderMemberSize + (full_files_ % 2 == 0 ? text_member_ : binary_member_).size();
    if (used + next + kFinishMinSize > target) break;
    used += next;
    ++full_files_;
  }

  // The last file takes what it can in whole tar blocks; the end member's comment the rest.
  const std::uint64_t room = target - used - kHeaderMemberSize - kEndMemberMinSize;
  std::uint64_t last_size =
      std::min<std::uint64_t>(room, binary.size()) / kTarBlockSize * kTarBlockSize;
  while (StoredGzipMemberSize(last_size) > room) last_size -= kTarBlockSize;
  last_file_size_ = last_size;
  last_member_ = StoredGzipMember(std::string_view(binary).substr(0, last_size));

  std::string comment = "keepstow demo panel archive";
  comment.resize(1 + room - last_member_.size(), ' ');
  end_member_ = StoredGzipMember(std::string(kEndBlocks, '\0'), comment);
  size_ = used + kHeaderMemberSize + last_member_.size() + end_member_.size();
}

std::string ArchiveTemplate::FileName(std::uint64_t file) const {
  char name[100];
  if (IsText(file)) {
    std::snprintf(name, sizeof name, "backup/homedir/public_html/pages/page_%06llu.php",
                  static_cast<unsigned long long>(file));
  } else {
    std::snprintf(name, sizeof name, "backup/homedir/public_html/images/photo_%06llu.jpg",
                  static_cast<unsigned long long>(file));
  }
  return name;
}

std::uint64_t ArchiveTemplate::FileSize(std::uint64_t file) const {
  return file < full_files_ ? unit_size_ : last_file_size_;
}

const std::string& ArchiveTemplate::DataMember(std::uint64_t file) const {
  if (file >= full_files_) return last_member_;
  return IsText(file) ? text_member_ : binary_member_;
}

}  // namespace keepstow::demo_panel
