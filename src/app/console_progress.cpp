/*
 * Builds the text of progress lines that are redrawn in place on a terminal; the printing is left
 * to the caller.
 */
#include "app/console_progress.h"

#include <cstdio>

namespace keepstow {

namespace {

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / (1024.0 * 1024.0));
  return text;
}

// At most `width` characters of UTF-8 text, never cutting one in two.
std::string CutTo(const std::string& text, int width) {
  int characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. The cut falls where character width +
    // 1 starts, so the last one kept is whole.
    const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (startsCharacter && ++characters > width) return text.substr(0, i);
  }
  return text;
}

}  // namespace

std::string ProgressLineText(const std::string& site, std::uint64_t received, double seconds,
                             int width) {
  std::string text = site + ": " + Megabytes(static_cast<double>(received)) + " MiB";
  // With no time passed there is no rate to show, and the division is avoided.
  if (seconds > 0) text += ", " + Megabytes(static_cast<double>(received) / seconds) + " MiB/s";
  return CutTo(text, width);
}

std::string ProgressRedraw(int shown, const std::vector<std::string>& lines) {
  // The cursor is taken to rest on the last shown line, as the text below leaves it by adding no
  // final line end. For 3 shown lines this clears one, then moves up and clears twice.
  std::string text = shown > 0 ? "\r\x1b[K" : "";
  for (int line = 1; line < shown; ++line) text += "\x1b[A\x1b[K";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return text;
}

}  // namespace keepstow
