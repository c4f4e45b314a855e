/*
 * Folds, compares and tests text byte by byte on top of the header's ASCII helpers; the three
 * control-byte tests differ only in the rule they give AnyByte.
 */
#include "base/ascii_text.h"

#include <algorithm>

namespace keepstow {

std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool AllAsciiDigits(std::string_view text) {
  // all_of is true for an empty text, hence the separate test.
  return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

namespace {

// Bytes are compared unsigned: where char is signed, a Windows-1251 letter such as 0xC0 would be
// negative and pass for a byte below 0x20.
template <typename Rule>
bool AnyByte(std::string_view text, Rule rule) {
  return std::any_of(text.begin(), text.end(),
                     [&](char c) { return rule(static_cast<unsigned char>(c)); });
}

}  // namespace

bool HoldsControlByte(std::string_view text) {
  return AnyByte(text, [](unsigned char byte) { return byte < 0x20 || byte == 0x7F; });
}

bool HoldsByteBelowSpace(std::string_view text) {
  return AnyByte(text, [](unsigned char byte) { return byte < 0x20; });
}

bool HoldsSpaceOrControlByte(std::string_view text) {
  return AnyByte(text, [](unsigned char byte) { return byte <= 0x20 || byte == 0x7F; });
}

}  // namespace keepstow
