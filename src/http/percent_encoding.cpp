/*
 * Escapes a query value byte by byte, with no notion of UTF-8 or of earlier escapes, so a "%"
 * passed in becomes "%25".
 */
#include "http/percent_encoding.h"

#include "base/ascii_text.h"

namespace keepstow {
namespace {

bool IsUnreserved(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncoded(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char c : bytes) {
    // Unsigned, because a signed char from 0x80 up would give a negative index; 0xE9 yields "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(c)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace keepstow
