/*
 * Builds progress text as plain strings and writes nothing itself; lines are cut to the width
 * first, because ProgressRedraw counts one terminal row for each.
 */
#include "app/console/console_progress.h"

#include "app/common/progress_text.h"

namespace keepstow {

std::string CutTo(const std::string& text, int width) {
  int characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "да!" cut to 2 gives
    // its first four bytes.
    const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (startsCharacter && ++characters > width) return text.substr(0, i);
  }
  return text;
}

std::string ProgressLineText(const std::string& site, std::uint64_t received,
                             std::optional<std::uint64_t> length, double seconds, int width,
                             std::optional<std::uint64_t> rateLimit) {
  const auto rate =
      seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(received) / seconds) : 0;
  return CutTo(ProgressText(site, received, length, rate, rateLimit), width);
}

std::string ProgressRedraw(int shown, const std::vector<std::string>& lines) {
  std::string text = shown > 0 ? "\r\x1b[K" : "";
  // With three lines shown, the last is cleared above, then this moves up and clears twice.
  for (int line = 1; line < shown; ++line) text += "\x1b[A\x1b[K";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return text;
}

}  // namespace keepstow
