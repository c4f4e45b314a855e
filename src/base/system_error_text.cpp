/*
 * Words an errno value in three steps: the system's text in the locale's encoding, then UTF-32
 * code points, then Windows-1251 bytes. Going through code points lets the encoder take one
 * character at a time, so a bad byte or an unmappable character costs a "?" and the text around it
 * survives. Where iconv offers no converter, ASCII still passes and the rest becomes "?".
 */
#include "base/system_error_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace keepstow {

namespace {

struct IconvCloser {
  void operator()(void* converter) const { ::iconv_close(static_cast<iconv_t>(converter)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter OpenConverter(const char* to, const char* from) {
  const iconv_t converter = ::iconv_open(to, from);
  // iconv_open reports failure as -1, not null; turned into null here, it can be tested and never
  // reaches iconv_close.
  if (converter == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return Converter(converter);
}

// Runs one conversion over the whole input; returns false at an input it cannot take,
// leaving in and left at that input.
bool Convert(void* converter, const char*& in, std::size_t& left, std::string& out) {
  char buffer[256];
  while (left > 0) {
    char* next = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t result =
        ::iconv(static_cast<iconv_t>(converter), const_cast<char**>(&in), &left, &next, &room);
    // Kept even when the call failed, as iconv may have converted good text before the input it
    // stopped at. E2BIG only means that the buffer is full, so the loop goes on with an empty one.
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

// The locale's text as UTF-32 code points; a byte that does not decode becomes "?".
std::u32string DecodeLocaleText(std::string_view text) {
  std::u32string decoded;
  const Converter decoder = OpenConverter("UTF-32LE", ::nl_langinfo(CODESET));
  if (!decoder) {
    for (const char c : text) decoded.push_back(static_cast<unsigned char>(c) < 0x80 ? c : U'?');
    return decoded;
  }
  const char* in = text.data();
  std::size_t left = text.size();
  std::string bytes;
  while (!Convert(decoder.get(), in, left, bytes)) {
    // One "?" as a UTF-32LE unit, its length given because the literal holds zero bytes. Just the
    // one bad byte is skipped: in a UTF-8 locale "a", 0xE9, "b" comes out as "a?b".
    bytes.append("?\0\0\0", 4);
    ++in;
    --left;
    ::iconv(static_cast<iconv_t>(decoder.get()), nullptr, nullptr, nullptr, nullptr);
  }
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    char32_t c = 0;
    // The lowest byte is stored first, so the unit is read from its end: 14 04 00 00 gives 0x0414.
    for (int k = 3; k >= 0; --k)
      c = (c << 8) | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
    decoded.push_back(c);
  }
  return decoded;
}

std::string EncodeWin1251(const std::u32string& text) {
  std::string encoded;
  const Converter encoder = OpenConverter("WINDOWS-1251", "UTF-32LE");
  for (const char32_t c : text) {
    if (c < 0x80 || !encoder) {
      encoded.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      continue;
    }
    char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                  static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
    char out[4] = {};
    char* inNext = in;
    std::size_t inLeft = sizeof in;
    char* outNext = out;
    std::size_t outLeft = sizeof out;
    const std::size_t result =
        ::iconv(static_cast<iconv_t>(encoder.get()), &inNext, &inLeft, &outNext, &outLeft);
    // The code page has one byte per character, so anything but exactly one byte written counts as
    // unmappable.
    if (result == static_cast<std::size_t>(-1) || outNext != out + 1) {
      encoded.push_back('?');
      ::iconv(static_cast<iconv_t>(encoder.get()), nullptr, nullptr, nullptr, nullptr);
    } else {
      encoded.push_back(out[0]);
    }
  }
  return encoded;
}

}  // namespace

Win1251Text SystemErrorText(int err) {
  char buffer[512];
  // The GNU strerror_r: returns the text, in the buffer or in static storage.
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  return Win1251Text::FromListBytes(EncodeWin1251(DecodeLocaleText(text)));
}

}  // namespace keepstow
