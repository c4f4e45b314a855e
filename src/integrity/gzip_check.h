#pragma once

#include <isa-l/igzip_lib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace keepstow {

// Follows a byte stream as it arrives and tells whether it is one complete gzip stream:
// the magic bytes, every member inflated to its end, CRC and length trailers checked. A
// stream may hold several members one after the other, and zero bytes after the last one;
// a member that sets a reserved header flag is damaged.
//
// Inflating is what a download costs most; ISA-L's inflate is about three times faster than
// zlib's here, which keeps the check from slowing a download below the network's speed.
class GzipCheck {
 public:
  enum class Verdict { Complete, NotGzip, Cut, Damaged };
  // Takes each piece of the inflated stream; false when the stream must go no further.
  using InflatedBytes = std::function<bool(const unsigned char* data, std::size_t size)>;

  explicit GzipCheck(InflatedBytes inflated = {});
  GzipCheck(const GzipCheck&) = delete;
  GzipCheck& operator=(const GzipCheck&) = delete;

  // False as soon as the stream can no longer turn out complete; Finish then says why.
  bool Feed(const unsigned char* data, std::size_t size);
  Verdict Finish() const;

 private:
  void StartMember();
  // Inflates what it can of the input; returns how many bytes it took.
  std::size_t Inflate(const unsigned char* data, std::size_t size);
  // False when these bytes of the member header set a reserved flag.
  bool FlagsAllowed(const unsigned char* data, std::size_t size) const;

  InflatedBytes inflated_;
  std::unique_ptr<inflate_state> state_;
  std::unique_ptr<isal_gzip_header> header_;  // of the current member, while it arrives
  bool headerRead_ = false;
  bool inMember_ = false;
  bool sawAnyMember_ = false;
  bool failed_ = false;
  bool notGzip_ = false;
  bool trailingZeros_ = false;
  std::uint64_t memberOffset_ = 0;  // bytes of the current member inflate has taken
  std::size_t magicSeen_ = 0;
  std::unique_ptr<unsigned char[]> output_;
};

}  // namespace keepstow
