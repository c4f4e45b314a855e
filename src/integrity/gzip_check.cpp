#include "integrity/gzip_check.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace keepstow {

namespace {
constexpr unsigned char kMagic[2] = {0x1F, 0x8B};
// The flag byte follows the magic and the method; gzip refuses a member that sets any of the
// reserved top three bits, so a reader here must too.
constexpr std::size_t kFlagsOffset = 3;
constexpr unsigned char kReservedFlags = 0xE0;
constexpr std::size_t kOutputSize = 256 * 1024;  // inflated bytes are only checked, never kept
}  // namespace

GzipCheck::GzipCheck(InflatedBytes inflated)
    : inflated_(std::move(inflated)),
      state_(std::make_unique<inflate_state>()),
      header_(std::make_unique<isal_gzip_header>()),
      output_(new unsigned char[kOutputSize]) {}

void GzipCheck::StartMember() {
  isal_inflate_init(state_.get());
  // The header is read apart (below); inflate verifies the CRC-32 and length trailer.
  state_->crc_flag = ISAL_GZIP_NO_HDR_VER;
  isal_gzip_header_init(header_.get());
  headerRead_ = false;
  inMember_ = true;
  sawAnyMember_ = true;
  memberOffset_ = 0;
}

bool GzipCheck::FlagsAllowed(const unsigned char* data, std::size_t size) const {
  if (memberOffset_ > kFlagsOffset || memberOffset_ + size <= kFlagsOffset) return true;
  return (data[kFlagsOffset - memberOffset_] & kReservedFlags) == 0;
}

std::size_t GzipCheck::Inflate(const unsigned char* data, std::size_t size) {
  if (!FlagsAllowed(data, size)) {
    failed_ = true;
    return 0;
  }
  state_->next_in = const_cast<unsigned char*>(data);
  state_->avail_in = static_cast<std::uint32_t>(size);
  if (!headerRead_) {
    // Inflate itself would read the header into a record on its own stack and forget what it
    // had of a header cut between two pieces; this record lasts until the header is whole.
    const int read = isal_read_gzip_header(state_.get(), header_.get());
    if (read != ISAL_DECOMP_OK && read != ISAL_END_INPUT) {
      failed_ = true;
      return 0;
    }
    headerRead_ = read == ISAL_DECOMP_OK;
    if (!headerRead_ || state_->avail_in == 0) {
      const std::size_t taken = size - state_->avail_in;
      memberOffset_ += taken;
      return taken;
    }
  }
  for (;;) {
    state_->next_out = output_.get();
    state_->avail_out = kOutputSize;
    if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) {
      failed_ = true;
      break;
    }
    const std::size_t produced = kOutputSize - state_->avail_out;
    if (produced > 0 && inflated_ && !inflated_(output_.get(), produced)) {
      failed_ = true;
      break;
    }
    if (state_->block_state == ISAL_BLOCK_FINISH) {
      inMember_ = false;
      break;
    }
    if (state_->avail_in == 0 && state_->avail_out > 0) break;
  }
  const std::size_t taken = size - state_->avail_in;
  memberOffset_ += taken;
  return taken;
}

bool GzipCheck::Feed(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kLargestPiece = 1u << 30;  // what one inflate call takes at most
  while (size > 0 && !failed_) {
    if (!inMember_ && magicSeen_ == 0 && (trailingZeros_ || (sawAnyMember_ && *data == 0))) {
      // Zeros after the last member, as a device or a padding writer leaves them: gzip reads
      // past them, and so do we; only zeros may follow.
      trailingZeros_ = true;
      if (std::any_of(data, data + size, [](unsigned char c) { return c != 0; })) {
        failed_ = true;
        return false;
      }
      return true;
    }
    if (!inMember_) {
      // A member starts here: its magic bytes may arrive split across two pieces.
      while (magicSeen_ < 2 && size > 0) {
        if (*data != kMagic[magicSeen_]) {
          failed_ = true;
          notGzip_ = !sawAnyMember_;
          return false;
        }
        ++magicSeen_;
        ++data;
        --size;
      }
      if (magicSeen_ < 2) return true;
      magicSeen_ = 0;
      StartMember();
      Inflate(kMagic, 2);
      continue;
    }
    const std::size_t taken = Inflate(data, std::min(size, kLargestPiece));
    data += taken;
    size -= taken;
  }
  return !failed_;
}

GzipCheck::Verdict GzipCheck::Finish() const {
  if (notGzip_ || !sawAnyMember_) return Verdict::NotGzip;
  if (failed_) return Verdict::Damaged;
  if (inMember_ || magicSeen_ > 0) return Verdict::Cut;
  return Verdict::Complete;
}

}  // namespace keepstow
