#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace keepstow {

// Follows the inflated bytes of a backup as a tar archive, in pieces of any size, without
// keeping them: every header block's checksum, each member's data carrying the stream to the
// next header (ustar, GNU long names and old sparse members, pax extended headers with their
// "size"), and the two zero blocks that end the archive, after which only zeros may follow
// (a lone zero block where the stream ends is taken as the end, as GNU tar takes it).
// A panel that ran out of disk or time while packing may still close its gzip stream
// properly around a cut tar; this is what notices.
class TarCheck {
 public:
  enum class Verdict { Complete, Cut, Damaged };

  // False as soon as the bytes can no longer be a complete archive.
  bool Feed(const unsigned char* data, std::size_t size);
  // Cut when the bytes stopped before the end blocks, Damaged when they can be no tar.
  Verdict Finish() const;

  static constexpr std::size_t kBlockSize = 512;

 private:
  enum class State {
    Header,          // gathering a header block (or the first end block)
    SparseMap,       // gathering an old GNU sparse member's extension block
    Data,            // skipping a member's data and its padding
    PaxRecords,      // reading the records of a pax extended header
    SecondEndBlock,  // after one zero block: the next must be zero too
    AfterEnd,        // the archive is complete; only zero padding may follow
  };

  bool Damage();
  std::size_t TakeIntoBlock(const unsigned char* data, std::size_t size);
  bool HeaderComplete();
  bool SparseMapComplete();
  bool StartData(std::uint64_t size);
  std::size_t ReadPaxRecords(const unsigned char* data, std::size_t size);
  bool EndPaxRecord();

  State state_ = State::Header;
  bool damaged_ = false;
  std::array<unsigned char, kBlockSize> block_{};
  std::size_t blockFill_ = 0;
  std::uint64_t dataLeft_ = 0;             // Data: bytes to skip, padding included
  std::uint64_t paxLeft_ = 0;              // PaxRecords: record bytes still to come
  std::uint64_t paxPadding_ = 0;           // PaxRecords: the padding after them
  bool paxIsExtended_ = false;             // 'x' (for the next member) rather than 'g'
  std::size_t zerosSeen_ = 0;              // SecondEndBlock
  std::optional<std::uint64_t> nextSize_;  // a pax "size" for the next member

  // The pax record being read: "<length> <keyword>=<value>\n".
  std::uint64_t recordLength_ = 0;
  std::uint64_t recordRead_ = 0;
  bool inLength_ = true;
  bool inValue_ = false;
  std::string keyword_;
  std::string value_;
};

}  // namespace keepstow
