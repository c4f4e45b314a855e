#include "integrity/tar_check.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/ascii_text.h"

namespace keepstow {

namespace {

constexpr std::size_t kSizeField = 124;
constexpr std::size_t kNumberFieldSize = 12;
constexpr std::size_t kChecksumField = 148;
constexpr std::size_t kChecksumFieldSize = 8;
constexpr std::size_t kTypeFlag = 156;
constexpr std::size_t kMagic = 257;
constexpr std::size_t kMagicSize = 6;
// Old GNU sparse members: whether more map blocks follow the header, and each map block.
constexpr std::size_t kSparseHeaderExtended = 482;
constexpr std::size_t kSparseMapExtended = 504;
constexpr std::uint64_t kBlock = TarCheck::kBlockSize;

bool AllZero(const unsigned char* data, std::size_t size) {
  return std::all_of(data, data + size, [](unsigned char c) { return c == 0; });
}

// An octal field as tar writes it: blanks before, digits, then blanks or NULs to its end.
// A field of NULs alone is 0, as GNU tar writes it in a volume label, and one leading NUL
// (left by an old writer whose previous field overflowed) is passed over. Large values may
// be stored as base-256 instead (the GNU form, first byte 0x80).
std::optional<std::uint64_t> NumberField(const unsigned char* field, std::size_t size) {
  if ((field[0] & 0x80) != 0) {
    if ((field[0] & 0x40) != 0) return std::nullopt;  // negative
    std::uint64_t value = field[0] & 0x3F;
    for (std::size_t i = 1; i < size; ++i) {
      if (value > (std::numeric_limits<std::uint64_t>::max() >> 8)) return std::nullopt;
      value = value << 8 | field[i];
    }
    return value;
  }
  if (AllZero(field, size)) return 0;
  std::size_t i = field[0] == '\0' ? 1 : 0;
  while (i < size && field[i] == ' ') ++i;
  const std::size_t digitsStart = i;
  std::uint64_t value = 0;
  for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 3)) return std::nullopt;
    value = value << 3 | static_cast<std::uint64_t>(field[i] - '0');
  }
  if (i == digitsStart) return std::nullopt;
  for (; i < size; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  return value;
}

// The checksum counts the header's bytes with its own field as blanks; some old writers
// summed them as signed chars, which readers still accept.
bool ChecksumHolds(const std::array<unsigned char, TarCheck::kBlockSize>& block) {
  const std::optional<std::uint64_t> stored =
      NumberField(block.data() + kChecksumField, kChecksumFieldSize);
  if (!stored) return false;
  std::uint64_t unsignedSum = 0;
  std::int64_t signedSum = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const bool inField = i >= kChecksumField && i < kChecksumField + kChecksumFieldSize;
    const unsigned char c = inField ? ' ' : block[i];
    unsignedSum += c;
    signedSum += static_cast<signed char>(c);
  }
  return *stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

// "ustar\0" (POSIX) or "ustar " (GNU); an old v7 header has no magic at all.
bool MagicHolds(const unsigned char* magic) {
  return std::memcmp(magic, "ustar", 5) == 0 || AllZero(magic, kMagicSize);
}

// Links, devices, directories and FIFOs carry no data whatever their size field says.
bool CarriesNoData(unsigned char type) {
  return type >= '1' && type <= '6';
}

}  // namespace

bool TarCheck::Damage() {
  damaged_ = true;
  return false;
}

bool TarCheck::Feed(const unsigned char* data, std::size_t size) {
  while (size > 0 && !damaged_) {
    std::size_t taken = 0;
    switch (state_) {
      case State::Header:
        taken = TakeIntoBlock(data, size);
        if (blockFill_ == kBlockSize && !HeaderComplete()) return Damage();
        break;
      case State::SparseMap:
        taken = TakeIntoBlock(data, size);
        if (blockFill_ == kBlockSize && !SparseMapComplete()) return Damage();
        break;
      case State::Data:
        taken = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, size));
        dataLeft_ -= taken;
        if (dataLeft_ == 0) state_ = State::Header;
        break;
      case State::PaxRecords: taken = ReadPaxRecords(data, size); break;
      case State::SecondEndBlock:
        taken = std::min(kBlockSize - zerosSeen_, size);
        // A lone zero block followed by more headers: a reader stops at it, the rest is lost.
        if (!AllZero(data, taken)) return Damage();
        zerosSeen_ += taken;
        if (zerosSeen_ == kBlockSize) state_ = State::AfterEnd;
        break;
      case State::AfterEnd:
        // Writers pad the archive to their record size with zeros; anything else is not ours.
        if (!AllZero(data, size)) return Damage();
        taken = size;
        break;
    }
    data += taken;
    size -= taken;
  }
  return !damaged_;
}

TarCheck::Verdict TarCheck::Finish() const {
  if (damaged_) return Verdict::Damaged;
  // One zero block where the stream ends is an end too: GNU tar reads such an archive whole.
  const bool loneEndBlock = state_ == State::SecondEndBlock && zerosSeen_ == 0;
  return state_ == State::AfterEnd || loneEndBlock ? Verdict::Complete : Verdict::Cut;
}

std::size_t TarCheck::TakeIntoBlock(const unsigned char* data, std::size_t size) {
  const std::size_t taken = std::min(kBlockSize - blockFill_, size);
  std::memcpy(block_.data() + blockFill_, data, taken);
  blockFill_ += taken;
  return taken;
}

bool TarCheck::HeaderComplete() {
  blockFill_ = 0;
  if (AllZero(block_.data(), kBlockSize)) {
    state_ = State::SecondEndBlock;
    zerosSeen_ = 0;
    return true;
  }
  if (!ChecksumHolds(block_) || !MagicHolds(block_.data() + kMagic)) return false;
  const unsigned char type = block_[kTypeFlag];
  const std::optional<std::uint64_t> fieldSize =
      NumberField(block_.data() + kSizeField, kNumberFieldSize);

  if (type == 'x' || type == 'g') {
    if (!fieldSize || *fieldSize > std::numeric_limits<std::uint64_t>::max() - kBlock) {
      return false;
    }
    paxIsExtended_ = type == 'x';
    paxLeft_ = *fieldSize;
    paxPadding_ = (kBlock - *fieldSize % kBlock) % kBlock;
    recordLength_ = recordRead_ = 0;
    inLength_ = true;
    state_ = State::PaxRecords;
    if (paxLeft_ == 0 && paxPadding_ == 0) state_ = State::Header;
    return true;
  }
  if (type == 'L' || type == 'K') {
    // A GNU long name or link target for the next member: its data is the text.
    return fieldSize && StartData(*fieldSize);
  }

  // A member: a pax "size" before it stands for its size field.
  const std::optional<std::uint64_t> size = nextSize_ ? nextSize_ : fieldSize;
  nextSize_.reset();
  if (!size) return false;
  if (CarriesNoData(type)) {
    state_ = State::Header;
    return true;
  }
  if (!StartData(*size)) return false;
  if (type == 'S' && block_[kSparseHeaderExtended] != 0) state_ = State::SparseMap;
  return true;
}

bool TarCheck::SparseMapComplete() {
  blockFill_ = 0;
  if (block_[kSparseMapExtended] == 0) state_ = dataLeft_ > 0 ? State::Data : State::Header;
  return true;
}

bool TarCheck::StartData(std::uint64_t size) {
  if (size > std::numeric_limits<std::uint64_t>::max() - kBlock) return false;
  dataLeft_ = (size + kBlock - 1) / kBlock * kBlock;
  state_ = dataLeft_ > 0 ? State::Data : State::Header;
  return true;
}

std::size_t TarCheck::ReadPaxRecords(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  const auto Damaged = [this](std::size_t read) {
    Damage();
    return read;
  };
  while (i < size && paxLeft_ > 0) {
    const unsigned char c = data[i++];
    --paxLeft_;
    ++recordRead_;
    if (inLength_) {
      if (IsAsciiDigit(static_cast<char>(c))) {
        if (recordLength_ > std::numeric_limits<std::uint64_t>::max() / 10 - 1) return Damaged(i);
        recordLength_ = recordLength_ * 10 + (c - '0');
      } else if (c == ' ' && recordRead_ > 1 && recordLength_ >= recordRead_ + 3) {
        // Room for at least "k=\n".
        inLength_ = false;
        inValue_ = false;
        keyword_.clear();
        value_.clear();
      } else {
        return Damaged(i);
      }
    } else if (recordRead_ == recordLength_) {
      if (c != '\n' || !inValue_ || !EndPaxRecord()) return Damaged(i);
    } else if (!inValue_) {
      if (c == '=') {
        inValue_ = true;
      } else if (keyword_.size() < 5) {
        keyword_.push_back(static_cast<char>(c));  // enough to tell "size" from the rest
      }
    } else if (keyword_ == "size") {
      if (value_.size() == 20) return Damaged(i);
      value_.push_back(static_cast<char>(c));
    }
    // The records must fill the header's data exactly.
    if (paxLeft_ == 0 && recordRead_ != 0) return Damaged(i);
  }
  if (paxLeft_ == 0) {
    const std::size_t padding =
        static_cast<std::size_t>(std::min<std::uint64_t>(paxPadding_, size - i));
    paxPadding_ -= padding;
    i += padding;
    if (paxPadding_ == 0) state_ = State::Header;
  }
  return i;
}

bool TarCheck::EndPaxRecord() {
  recordLength_ = recordRead_ = 0;
  inLength_ = true;
  if (!paxIsExtended_ || keyword_ != "size") return true;
  // An empty value takes the keyword back.
  if (value_.empty()) {
    nextSize_.reset();
    return true;
  }
  std::uint64_t value = 0;
  for (const char c : value_) {
    if (!IsAsciiDigit(c) || value > std::numeric_limits<std::uint64_t>::max() / 10 - 1) {
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  nextSize_ = value;
  return true;
}

}  // namespace keepstow
