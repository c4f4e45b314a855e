/*
 * Converts between UTF-8 and Windows-1251 with one table for the upper 128 bytes: indexed by byte
 * towards Unicode, searched by character on the way back, while ASCII bypasses it. NextCharacter
 * decodes the UTF-8 for both ways into the code page. They differ in what they do with text that
 * does not fit: Win1251FromUtf8 throws, Win1251ForDisplay writes "?" and goes on.
 */
#include "base/win1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

namespace keepstow {
namespace {

// The characters of the bytes 0x80..0xFF; below 0x80 the code page is ASCII.
// clang-format off
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// clang-format on

void AppendUtf8(std::string& out, char32_t c) {
  // No four-byte form is needed: the input is ASCII or comes from kUpperHalf, whose largest value
  // is 0x2122. For example, 0x20AC gives E2 82 AC.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of the UTF-8 text, or nothing when the bytes there are no valid UTF-8.
bool NextCharacter(std::string_view& text, char32_t& c) {
  // The text must not be empty; both callers test that first.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    c = lead;
    text.remove_prefix(1);
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // smallest is the least value that needs this length. It exposes overlong forms such as C0 AF,
    // which decodes to 0x2F.
    length = 2, c = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, smallest = 0x10000;
  } else {
    return false;
  }
  if (text.size() < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  // Taken off before the value is judged, so a false result may leave text already advanced; a
  // caller that goes on must keep the old position itself.
  text.remove_prefix(length);
  return c >= smallest && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

Win1251Text Win1251FromUtf8(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t c = 0;
    if (!NextCharacter(utf8, c)) throw UnmappableText();
    if (c < 0x80) {
      bytes += static_cast<char>(c);
      continue;
    }
    const auto found = std::find(kUpperHalf.begin(), kUpperHalf.end(), c);
    if (found == kUpperHalf.end()) throw UnmappableText();
    // The position in the table gives the byte: U+0410 stands at 0x40, so it becomes 0xC0.
    bytes += static_cast<char>(0x80 + std::distance(kUpperHalf.begin(), found));
  }
  return Win1251Text::FromListBytes(std::move(bytes));
}

std::string Utf8FromWin1251(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (const char b : bytes) {
    // char may be signed; without the cast, bytes from 0x80 up could be negative and pass for
    // ASCII.
    const auto byte = static_cast<unsigned char>(b);
    AppendUtf8(utf8, byte < 0x80 ? char32_t{byte} : kUpperHalf[byte - 0x80]);
  }
  return utf8;
}

Win1251Text Win1251ForDisplay(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  while (!text.empty()) {
    const std::string_view before = text;
    char32_t c = 0;
    if (!NextCharacter(text, c)) {
      // Not UTF-8 here: one byte is shown as unknown and the reading goes on after it.
      text = before.substr(1);
      bytes += '?';
      continue;
    }
    // The range 0x80..0x9F needs a test of its own because the table does hold 0x0098, which a
    // plain lookup would let through as the byte 0x98.
    const bool control = (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c < 0xA0);
    if (c < 0x80) {
      bytes += control ? '?' : static_cast<char>(c);
      continue;
    }
    const auto found = std::find(kUpperHalf.begin(), kUpperHalf.end(), c);
    bytes += control || found == kUpperHalf.end()
                 ? '?'
                 : static_cast<char>(0x80 + std::distance(kUpperHalf.begin(), found));
  }
  return Win1251Text::FromListBytes(std::move(bytes));
}

UnmappableCharacter UnmappableText() {
  // Cyrillic and ASCII only: converting it cannot fail.
  return UnmappableCharacter(Win1251FromUtf8(kUnmappableTextUtf8));
}

}  // namespace keepstow
