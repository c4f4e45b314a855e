#pragma once

#include <string>
#include <string_view>

namespace keepstow {

// Byte tests and case folding for the ASCII range only, whatever the locale: the site list
// and the wire are Windows-1251, where a locale's idea of a letter or a digit has no say.

constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool IsLowerHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f');
}

constexpr bool IsHexDigit(char c) {
  return IsLowerHexDigit(c) || (c >= 'A' && c <= 'F');
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLowered(std::string_view text);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
// True when the text is not empty and holds only 0..9.
bool AllAsciiDigits(std::string_view text);

// The control-character rules, each named for exactly what it refuses.

// A byte below the space or DEL: what must never reach a header or request line.
bool HoldsControlByte(std::string_view text);
// A byte below the space (DEL passes): what a site list line may not hold in an address.
bool HoldsByteBelowSpace(std::string_view text);
// A byte up to and including the space, or DEL: what no site address may hold.
bool HoldsSpaceOrControlByte(std::string_view text);

}  // namespace keepstow
