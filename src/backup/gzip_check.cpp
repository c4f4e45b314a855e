/*
 * Judges a gzip stream piece by piece, without keeping the inflated data. Feed matches the two
 * magic bytes that open a member, replays them to zlib after StartMember, then inflates to the
 * member's end and looks for another. A refusal sticks: later calls return false, and Finish turns
 * the flags into a verdict.
 */
#include "backup/gzip_check.h"

#include <cstring>
#include <stdexcept>

namespace keepstow {

namespace {
constexpr unsigned char kMagic[2] = {0x1F, 0x8B};
constexpr std::size_t kOutputSize = 256 * 1024;  // inflated bytes are only counted, never kept
}  // namespace

GzipCheck::GzipCheck() : window_(new unsigned char[kOutputSize]) {
  // 16 + 15: a gzip wrapper (header, CRC-32 and length trailer) around a 32 KiB window.
  if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

GzipCheck::~GzipCheck() { inflateEnd(&stream_); }

void GzipCheck::StartMember() {
  inflateReset(&stream_);
  inMember_ = true;
  sawAnyMember_ = true;
}

bool GzipCheck::Feed(const unsigned char* data, std::size_t size) {
  while (size > 0 && !failed_) {
    if (!inMember_) {
      // A member starts here: its magic bytes may arrive split across two pieces.
      while (pendingMagicSize_ < 2 && size > 0) {
        if (*data != kMagic[pendingMagicSize_]) {
          failed_ = true;
          // A wrong byte before the first member means the data is not gzip; after a finished
          // member it is trailing junk, which Finish reports as Broken.
          notGzip_ = !sawAnyMember_;
          return false;
        }
        pendingMagic_[pendingMagicSize_++] = *data++;
        --size;
      }
      if (pendingMagicSize_ < 2) return true;
      StartMember();
      pendingMagicSize_ = 0;
      // The first magic byte may have come in an earlier piece, so both are replayed from the
      // constant.
      stream_.next_in = const_cast<unsigned char*>(kMagic);
      stream_.avail_in = 2;
      stream_.next_out = window_.get();
      stream_.avail_out = kOutputSize;
      if (inflate(&stream_, Z_NO_FLUSH) != Z_OK) {
        failed_ = true;
        return false;
      }
      continue;
    }
    stream_.next_in = const_cast<unsigned char*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    do {
      stream_.next_out = window_.get();
      stream_.avail_out = kOutputSize;
      result = inflate(&stream_, Z_NO_FLUSH);
    } while (result == Z_OK && stream_.avail_in > 0);
    // At a member's end the unread rest belongs to the next one: of 1000 bytes with 300 left, 700
    // are skipped.
    const std::size_t used = size - stream_.avail_in;
    data += used;
    size -= used;
    if (result == Z_STREAM_END) {
      inMember_ = false;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      failed_ = true;
      return false;
    }
  }
  return !failed_;
}

GzipCheck::Verdict GzipCheck::Finish() const {
  if (notGzip_ || !sawAnyMember_) return Verdict::NotGzip;
  if (failed_ || inMember_ || pendingMagicSize_ > 0) return Verdict::Broken;
  return Verdict::Complete;
}

}  // namespace keepstow
