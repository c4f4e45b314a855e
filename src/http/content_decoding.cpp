#include "http/content_decoding.h"

#include <algorithm>

#include "base/errors.h"
#include "http/http_text.h"
#include "integrity/tar_check.h"

namespace keepstow {

namespace {

// What a server's gzip header may take (a stored file name, extra fields) before the first
// inflated bytes show what the body is; no sound header comes near it.
constexpr std::size_t kMostHeldBody = 1 << 20;

bool StartsWithGzipMagic(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// A tar header block (or the zero block of an empty archive) as the tar check takes it.
bool IsTarHeader(std::string_view block) {
  TarCheck check;
  return check.Feed(reinterpret_cast<const unsigned char*>(block.data()), block.size());
}

KeepstowError DamagedCoding() {
  return KeepstowError("Damaged gzip content encoding");
}

}  // namespace

GzipContentSink::GzipContentSink(BodySink& target)
    : target_(target), inflater_([this](const unsigned char* data, std::size_t size) {
        return TakeInflated(data, size);
      }) {}

bool GzipContentSink::TakeInflated(const unsigned char* data, std::size_t size) {
  if (mode_ == Mode::Inflated) {
    target_.Write(reinterpret_cast<const char*>(data), size);
    return true;
  }
  if (mode_ == Mode::AsItCame) return false;  // nothing more to inflate
  heldInflated_.append(reinterpret_cast<const char*>(data), size);
  if (StartsWithGzipMagic(heldInflated_)) {
    Decide(Mode::Inflated);
  } else if (heldInflated_.size() >= TarCheck::kBlockSize) {
    Decide(IsTarHeader(std::string_view(heldInflated_).substr(0, TarCheck::kBlockSize))
               ? Mode::AsItCame
               : Mode::Inflated);
  }
  return mode_ != Mode::AsItCame;
}

void GzipContentSink::Decide(Mode mode) {
  mode_ = mode;
  const std::string held = std::move(mode == Mode::Inflated ? heldInflated_ : heldBody_);
  heldInflated_.clear();
  heldBody_.clear();
  target_.Write(held.data(), held.size());
}

void GzipContentSink::Write(const char* data, std::size_t size) {
  if (mode_ == Mode::AsItCame) {
    target_.Write(data, size);
    return;
  }
  if (mode_ == Mode::Undecided) {
    if (heldBody_.size() + size > kMostHeldBody) throw DamagedCoding();
    heldBody_.append(data, size);
  }
  const bool going = inflater_.Feed(reinterpret_cast<const unsigned char*>(data), size);
  if (!going && mode_ != Mode::AsItCame) throw DamagedCoding();
}

void GzipContentSink::Finish() {
  if (mode_ == Mode::AsItCame) return;
  if (inflater_.Finish() != GzipCheck::Verdict::Complete) throw DamagedCoding();
  // Too short for a tar header: what it inflated to is the body.
  if (mode_ == Mode::Undecided) Decide(Mode::Inflated);
}

std::unique_ptr<GzipContentSink> ContentDecoder(std::optional<std::string_view> coding,
                                                BodySink& target) {
  if (!coding) return nullptr;
  const std::string_view name = Trim(*coding);
  if (name.empty() || SameText(name, "identity")) return nullptr;
  if (SameText(name, "gzip") || SameText(name, "x-gzip")) {
    return std::make_unique<GzipContentSink>(target);
  }
  throw KeepstowError("Unsupported content encoding: " + VisibleText(name));
}

}  // namespace keepstow
