/*
 * Parses HTTP/1.1 responses out of a byte stream. The unread bytes lie between begin_ and end_ in
 * one buffer that the head and body readers share, so body bytes that arrive along with the head
 * are kept for the body. ReadHead must run first, and its result then goes to ReadBody, which
 * picks the way to find the body's end. Broken framing and an early close raise exceptions, after
 * which the position in the stream is no longer known.
 */
#include "http/http_response_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "http/byte_source.h"
#include "http/http_text.h"
#include "http/session_errors.h"

namespace keepstow {
namespace {

// Bounds what a broken or hostile peer can make us hold before the body starts.
constexpr std::size_t kMaxHeadSize = 256 * 1024;

// Whether a comma-separated header value holds the token (letter case ignored).
bool HasToken(std::string_view value, std::string_view token) {
  // For "keep-alive, close" the first turn tests up to the comma at 10 and the second starts at
  // 11. Without a further comma, start ends up past the size and the loop stops.
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    if (SameText(Trim(value.substr(start, comma - start)), token)) return true;
    start = comma + 1;
  }
  return false;
}

// The number in the second word of the status line, or -1.
int StatusCode(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return -1;
  std::string_view word = statusLine.substr(space + 1);
  word = word.substr(0, word.find(' '));
  int code = -1;
  const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), code);
  // The whole word must be digits, so "200x" gives -1; nine digits always fit an int.
  if (word.empty() || word.size() > 9 || error != std::errc{} ||
      stop != word.data() + word.size()) {
    return -1;
  }
  return code;
}

// These answers end at the blank line whatever length their headers state, so this is tested
// before any header.
bool HasNoBody(int code) {
  return (code >= 100 && code <= 199) || code == 204 || code == 304;
}

// The length the Content-Length headers agree on. Repeats of one value (as separate headers
// or as a list) are one length; two different values leave the body's end unknown, and
// guessing it would let the panel smuggle a response into the next one.
std::optional<unsigned long long> ContentLength(const ResponseHead& head) {
  std::optional<unsigned long long> length;
  for (const auto& [name, value] : head.headers) {
    if (!SameText(name, "Content-Length")) continue;
    // "5, 5" gives 5, while "5, 6" and the empty item in "5," both throw. Without such a header
    // the result stays empty.
    for (std::size_t start = 0; start <= value.size();) {
      const std::size_t comma = std::min(value.find(',', start), value.size());
      const std::string_view digits = Trim(std::string_view(value).substr(start, comma - start));
      start = comma + 1;
      unsigned long long size = 0;
      const auto [stop, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), size);
      if (digits.empty() || error != std::errc{} || stop != digits.data() + digits.size()) {
        throw KeepstowError("Invalid Content-Length: " + VisibleText(value));
      }
      if (length && *length != size) throw KeepstowError("Conflicting Content-Length values");
      length = size;
    }
  }
  return length;
}

}  // namespace

// The view points into this head's own strings, so it must not outlive the head.
std::optional<std::string_view> ResponseHead::Header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (SameText(headerName, name)) return value;
  }
  return std::nullopt;
}

bool ResponseHead::AllowsReuse() const {
  for (const auto& [name, value] : headers) {
    if ((SameText(name, "Connection") || SameText(name, "Proxy-Connection")) &&
        HasToken(value, "close")) {
      return false;
    }
  }
  return true;
}

HttpResponseReader::HttpResponseReader(ByteSource& connection) : connection_(connection) {}

// Moves the unread bytes to the front to make room behind them, then reads once. With begin_ at
// 30000 and end_ at 32768, 2768 bytes move and 30000 become free. Returns 0 when the peer has
// closed.
std::size_t HttpResponseReader::FillBuffer() {
  if (begin_ == end_) begin_ = end_ = 0;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t got = connection_.ReadSome(buffer_.data() + end_, buffer_.size() - end_);
  end_ += got;
  return got;
}

std::string HttpResponseReader::ReadLine() {
  for (;;) {
    // Taken anew on each turn, because FillBuffer moves the bytes.
    const char* const start = buffer_.data() + begin_;
    const char* const newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (newline != nullptr) {
      std::string line(start, newline);
      // Steps over the line and its '\n' before the '\r' is cut off, since that byte counts too.
      begin_ += line.size() + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // The buffer is full from its start without a line end, so another read would have no room.
    if (begin_ == 0 && end_ == buffer_.size()) {
      throw KeepstowError("Response header line too long");
    }
    if (FillBuffer() == 0) throw ConnectionClosedGracefully();
  }
}

ResponseHead HttpResponseReader::ReadHead() {
  ResponseHead head;
  // Blank lines left over ahead of a response are tolerated, as part of the head's size.
  std::size_t headSize = 0;
  do {
    head.statusLine = ReadLine();
    // The 2 stands for the line end, so even blank lines use up the limit: 131072 of them reach it
    // and the next one throws.
    headSize += head.statusLine.size() + 2;
    if (headSize > kMaxHeadSize) throw KeepstowError("Response header too large");
  } while (head.statusLine.empty());
  head.code = StatusCode(head.statusLine);
  if (head.code < 0) throw HttpStatusError(head.statusLine, head.code);

  for (;;) {
    const std::string line = ReadLine();
    if (line.empty()) break;
    headSize += line.size() + 2;
    if (headSize > kMaxHeadSize) throw KeepstowError("Response header too large");
    // A folded line would have to be glued onto the header before it, and what a panel glues
    // there could end up in a later request; no server of today sends one.
    if (line.front() == ' ' || line.front() == '\t') {
      throw KeepstowError("Malformed response header: " + VisibleText(line));
    }
    const std::size_t colon = line.find(':');
    // A line without a colon is skipped, though its size has been counted.
    if (colon == std::string::npos) continue;
    head.headers.emplace_back(std::string(Trim(std::string_view(line).substr(0, colon))),
                              std::string(Trim(std::string_view(line).substr(colon + 1))));
  }
  return head;
}

// Must test in the same order as ReadBody, or the announced length would differ from what is read.
std::optional<unsigned long long> CountedBodyLength(const ResponseHead& head) {
  if (HasNoBody(head.code)) return 0;
  if (const auto coding = head.Header("Transfer-Encoding");
      coding && HasToken(*coding, "chunked")) {
    return std::nullopt;
  }
  return ContentLength(head);
}

// Chunked coding wins over a Content-Length, which is then not even parsed. With neither, the body
// runs until the peer closes and the connection cannot serve again.
bool HttpResponseReader::ReadBody(const ResponseHead& head, const PieceHandler& store) {
  if (HasNoBody(head.code)) return true;
  if (const auto coding = head.Header("Transfer-Encoding");
      coding && HasToken(*coding, "chunked")) {
    ReadChunked(store);
    return true;
  }
  if (const auto length = ContentLength(head)) {
    ReadCounted(*length, store);
    return true;
  }
  ReadUntilClose(store);
  return false;
}

// Uses up buffered bytes first and never asks the connection for more than is still owed, so it
// reads nothing past the body. For 40000 bytes with 1000 buffered, full reads give pieces of 1000,
// 32768 and 6232.
void HttpResponseReader::ReadCounted(unsigned long long length, const PieceHandler& store) {
  while (length > 0) {
    if (begin_ == end_) {
      begin_ = end_ = 0;
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<unsigned long long>(length, buffer_.size()));
      end_ = connection_.ReadSome(buffer_.data(), wanted);
      // Bytes are still owed here, so a close means a cut-off body, unlike in ReadUntilClose.
      if (end_ == 0) throw ConnectionClosedGracefully();
    }
    const std::size_t piece =
        static_cast<std::size_t>(std::min<unsigned long long>(length, end_ - begin_));
    const char* const data = buffer_.data() + begin_;
    // The piece is marked as consumed before the handler runs; its bytes stay in place until the
    // next read.
    begin_ += piece;
    length -= piece;
    store(data, piece);
  }
}

void HttpResponseReader::ReadChunked(const PieceHandler& store) {
  for (;;) {
    const std::string line = ReadLine();
    // Drops any extension after ';' and reads the rest as hexadecimal: "1a;x=y" announces 26
    // bytes.
    const std::string_view digits = Trim(std::string_view(line).substr(0, line.find(';')));
    unsigned long long size = 0;
    const auto [stop, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || error != std::errc{} || stop != digits.data() + digits.size()) {
      throw KeepstowError("Invalid chunk size: " + VisibleText(line));
    }
    if (size == 0) break;
    ReadCounted(size, store);
    // The line end after the chunk's data reads as an empty line; anything else means the size was
    // wrong.
    if (!ReadLine().empty()) throw KeepstowError("Invalid chunk end");
  }
  // Trailer fields carry nothing the session uses, but are bounded like a head.
  for (std::size_t trailerSize = 0;;) {
    const std::string line = ReadLine();
    // This blank line must be consumed too, or it would lie ahead of the next response.
    if (line.empty()) break;
    trailerSize += line.size() + 2;
    if (trailerSize > kMaxHeadSize) throw KeepstowError("Response header too large");
  }
}

void HttpResponseReader::ReadUntilClose(const PieceHandler& store) {
  for (;;) {
    if (begin_ == end_) {
      begin_ = end_ = 0;
      end_ = connection_.ReadSome(buffer_.data(), buffer_.size());
      // With no length announced, the close is the regular end of the body.
      if (end_ == 0) return;
    }
    const char* const data = buffer_.data() + begin_;
    const std::size_t piece = end_ - begin_;
    begin_ = end_;
    store(data, piece);
  }
}

}  // namespace keepstow
