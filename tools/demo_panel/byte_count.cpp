/*
 * Reads the leading digits, then turns the rest of the text into a left shift; a text without a
 * leading digit, with an unknown suffix or with a value past 64 bits throws.
 */
#include "byte_count.h"

#include <cctype>
#include <limits>
#include <stdexcept>
#include <string>

namespace keepstow::demo_panel {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Gives the shift for a suffix, or -1 for an unknown one: in "MiB" the m has index 1, so the shift
// is 10 * 2 = 20.
int ShiftForSuffix(std::string_view suffix) {
  const std::string lower = Lower(suffix);
  if (lower.empty() || lower == "b") return 0;
  static constexpr std::string_view kUnits = "kmgt";
  const auto unit = kUnits.find(lower[0]);
  const std::string_view rest = std::string_view(lower).substr(1);
  if (unit == std::string_view::npos || !(rest.empty() || rest == "b" || rest == "ib")) return -1;
  return 10 * static_cast<int>(unit + 1);
}

}  // namespace

std::uint64_t ParseByteCount(std::string_view text) {
  const auto bad = [&] {
    return std::invalid_argument("not a byte count: '" + std::string(text) + "'");
  };
  std::size_t digits = 0;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently; the largest
    // 64-bit value itself still passes.
    if (value > (kMax - digit) / 10) throw bad();
    value = value * 10 + digit;
    ++digits;
  }
  if (digits == 0) throw bad();
  const int shift = ShiftForSuffix(text.substr(digits));
  if (shift < 0) throw bad();
  // A shift of 40 leaves 24 bits for the number, so "16777215T" passes and "16777216T" throws.
  if (shift > 0 && value > (kMax >> shift)) throw bad();
  return value << shift;
}

}  // namespace keepstow::demo_panel
