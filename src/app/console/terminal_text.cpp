/*
 * Makes text from elsewhere fit to print on a terminal, either by settling its line ends or by
 * masking its control characters.
 */
#include "app/console/terminal_text.h"

namespace keepstow {

namespace {

std::string ReplaceLineEnds(std::string_view text, char with) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back(with);
    // Steps over the LF of a CR LF pair, so "a\r\nb" gives one replacement and "a\n\nb" gives two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

std::string WithTerminalLineEnds(std::string_view text) {
  return ReplaceLineEnds(text, '\n');
}

std::string OnOneLine(std::string_view text) {
  return ReplaceLineEnds(text, ' ');
}

std::string VisibleName(std::string_view name) {
  std::string visible;
  visible.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Where char is signed, a Cyrillic byte such as 0xD0 would be negative, fall below 0x20 and be
    // masked; the cast prevents that.
    const auto byte = static_cast<unsigned char>(name[i]);
    // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8.
    if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      visible.push_back('?');
      // Both bytes of the pair make one character, so they yield a single "?".
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      visible.push_back('?');
    } else {
      visible.push_back(name[i]);
    }
  }
  return visible;
}

}  // namespace keepstow
