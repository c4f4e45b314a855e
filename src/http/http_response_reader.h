#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keepstow {

class ByteSource;

struct ResponseHead {
  std::string statusLine;  // as received, without its line end
  int code = -1;           // -1 when the status line holds no number
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (letter case ignored), if any.
  std::optional<std::string_view> Header(std::string_view name) const;
  // The Connection and Proxy-Connection headers let the connection be used again.
  bool AllowsReuse() const;
};

// The length of the body that ReadBody counts out for this head; none when the body comes in
// chunks or runs until the peer closes. An unreadable Content-Length fails as ReadBody does.
std::optional<unsigned long long> CountedBodyLength(const ResponseHead& head);

// Reads responses from a connection through one fixed buffer of the largest piece size, so
// that a body goes from the socket to its target without being held whole anywhere.
class HttpResponseReader {
 public:
  static constexpr std::size_t kPieceSize = 32768;
  using PieceHandler = std::function<void(const char* data, std::size_t size)>;

  explicit HttpResponseReader(ByteSource& connection);

  // Forgets bytes read ahead; for a new connection.
  void Reset() { begin_ = end_ = 0; }
  bool HasBufferedBytes() const { return begin_ != end_; }

  // Status line and header lines. A status line without a readable code fails with itself.
  ResponseHead ReadHead();

  // Reads the body the head announces for a GET and hands it over piece by piece. Returns
  // whether the connection is still in step for another request (the body did not end by
  // the peer closing it).
  bool ReadBody(const ResponseHead& head, const PieceHandler& store);

 private:
  std::string ReadLine();
  std::size_t FillBuffer();
  void ReadCounted(unsigned long long length, const PieceHandler& store);
  void ReadChunked(const PieceHandler& store);
  void ReadUntilClose(const PieceHandler& store);

  ByteSource& connection_;
  std::array<char, kPieceSize> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace keepstow
