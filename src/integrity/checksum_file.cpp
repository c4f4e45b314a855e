/*
 * Formats and parses the one-line companion file: ParseChecksumFile takes back what ChecksumLine
 * writes, and neither keeps state.
 */
#include "integrity/checksum_file.h"

#include <algorithm>

#include "base/ascii_text.h"

namespace keepstow {

namespace {
constexpr std::size_t kHexDigits = 64;
}  // namespace

std::string ChecksumLine(std::string_view hex, std::string_view fileName) {
  std::string line;
  line.reserve(hex.size() + fileName.size() + 3);
  line.append(hex).append("  ").append(fileName).push_back('\n');
  return line;
}

std::optional<ChecksumEntry> ParseChecksumFile(std::string_view text) {
  // Line feed first, then carriage return, so a CRLF ending goes whole; a second line feed stays
  // and fails the check on the name.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  // "HEX", a blank, then a blank (text mode) or '*' (binary mode), then the name.
  if (text.size() < kHexDigits + 3 || text[kHexDigits] != ' ' ||
      (text[kHexDigits + 1] != ' ' && text[kHexDigits + 1] != '*')) {
    // The shortest line is 67 characters: 64 digits, two separators and one of the name.
    return std::nullopt;
  }
  ChecksumEntry entry{std::string(text.substr(0, kHexDigits)),
                      std::string(text.substr(kHexDigits + 2))};
  if (!std::all_of(entry.hex.begin(), entry.hex.end(), IsHexDigit) ||
      entry.fileName.find('\n') != std::string::npos) {
    return std::nullopt;
  }
  // Digest::HexDigest gives lower case too, so the two compare as plain strings.
  entry.hex = AsciiLowered(entry.hex);
  return entry;
}

}  // namespace keepstow
