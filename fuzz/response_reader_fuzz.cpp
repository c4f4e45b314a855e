// Responses as a control panel may send them, read the way the session reads them: heads
// (with any 100 Continue first), bodies by Content-Length, chunked coding or connection close,
// and further responses on the same connection while it stays in step.
//
// Input: the first byte sets how the bytes arrive (0: as much as the reader asks for; n: pieces
// of 1, 2, ... n bytes in turn, and the outcome must be the same as with 0), the rest is what
// the peer sends.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "http/byte_source.h"
#include "http/http_response_reader.h"
#include "fuzz_target.h"
#include "base/errors.h"

namespace {

using keepstow::fuzz::Require;

class PiecewiseSource : public keepstow::ByteSource {
 public:
  PiecewiseSource(std::string_view bytes, std::size_t largestPiece)
      : bytes_(bytes), largestPiece_(largestPiece) {}

  std::size_t ReadSome(char* data, std::size_t size) override {
    Require(size > 0, "the reader asked for no bytes");
    std::size_t piece = std::min(size, bytes_.size());
    if (largestPiece_ > 0) piece = std::min(piece, ++reads_ % largestPiece_ + 1);
    std::memcpy(data, bytes_.data(), piece);
    bytes_.remove_prefix(piece);
    return piece;
  }

  bool Exhausted() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
  const std::size_t largestPiece_;
  std::size_t reads_ = 0;
};

// The Content-Length the reader will go by, when it is a plain number and nothing else decides.
std::optional<unsigned long long> CountedLength(const keepstow::ResponseHead& head) {
  if (head.Header("Transfer-Encoding")) return std::nullopt;
  const auto length = head.Header("Content-Length");
  if (!length) return std::nullopt;
  unsigned long long size = 0;
  const auto [stop, error] = std::from_chars(length->data(), length->data() + length->size(), size);
  if (error != std::errc{} || stop != length->data() + length->size()) return std::nullopt;
  return size;
}

// What the session would make of the bytes: every head and body, and how the reading ended.
std::string Transcript(std::string_view bytes, std::size_t largestPiece) {
  PiecewiseSource source(bytes, largestPiece);
  keepstow::HttpResponseReader reader(source);
  std::string transcript;
  try {
    // A peer can only send so many responses in one input; the bound keeps each run short.
    for (int response = 0; response < 16; ++response) {
      keepstow::ResponseHead head = reader.ReadHead();
      while (head.code == 100) head = reader.ReadHead();
      Require(head.code >= 0, "a head was returned without a status code");
      transcript += head.statusLine + '\n';
      for (const auto& [name, value] : head.headers) transcript += name + ':' + value + '\n';

      unsigned long long received = 0;
      const bool inStep = reader.ReadBody(head, [&](const char* piece, std::size_t pieceSize) {
        Require(piece != nullptr && pieceSize > 0, "an empty body piece was handed over");
        Require(pieceSize <= keepstow::HttpResponseReader::kPieceSize, "a piece over the limit");
        received += pieceSize;
        transcript.append(piece, pieceSize);
      });
      if (const auto length = CountedLength(head);
          length && head.code >= 200 && head.code != 204 && head.code != 304) {
        Require(received == *length, "a counted body of another length");
      }
      transcript += "\nend of body\n";
      if (!inStep) {
        Require(source.Exhausted() && !reader.HasBufferedBytes(),
                "a body read to the close left bytes behind");
        break;
      }
      if (head.code >= 101 && head.code <= 199) break;
      if (!head.AllowsReuse()) break;
    }
  } catch (const keepstow::KeepstowError& error) {
    // Refusing a malformed or cut response is what the reader is for.
    transcript += "failed: ";
    transcript += error.what();
  }
  return transcript;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes = keepstow::fuzz::AsText(data + 1, size - 1);
  const std::string whole = Transcript(bytes, 0);
  // How the network splits the bytes must change nothing.
  if (data[0] != 0)
    Require(Transcript(bytes, data[0]) == whole, "the result depends on piece sizes");
  return 0;
}
