#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>

namespace keepstow {

// Follows a byte stream as it arrives and tells whether it is one complete gzip stream:
// the magic bytes, every member inflated to its end, CRC and length trailers checked. A
// stream may hold several members one after the other.
class GzipCheck {
 public:
  enum class Verdict { Complete, NotGzip, Broken };

  GzipCheck();
  ~GzipCheck();
  GzipCheck(const GzipCheck&) = delete;
  GzipCheck& operator=(const GzipCheck&) = delete;

  // False as soon as the stream can no longer turn out complete; Finish then says why.
  bool Feed(const unsigned char* data, std::size_t size);
  Verdict Finish() const;

 private:
  void StartMember();

  z_stream stream_{};
  bool inMember_ = false;
  bool sawAnyMember_ = false;
  bool failed_ = false;
  bool notGzip_ = false;
  unsigned char pendingMagic_[2]{};
  std::size_t pendingMagicSize_ = 0;
  std::unique_ptr<unsigned char[]> window_;
};

}  // namespace keepstow
