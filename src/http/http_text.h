#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/ascii_text.h"
#include "base/win1251_text.h"

namespace keepstow {

// Header names, tokens and cookie attributes compare without regard to ASCII letter case.
inline bool SameText(std::string_view a, std::string_view b) {
  return EqualIgnoringAsciiCase(a, b);
}

// Without the blanks and tabs around it.
inline std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Panel text that goes into a message, ready to be shown: control bytes become "?", so that
// a panel cannot move the cursor, clear the screen or retitle the terminal it is shown on.
// Letters above 0x7F stay as they are, except 0x98, which this code page leaves undefined and
// which would turn into a C1 control character once converted for a terminal.
inline Win1251Text VisibleText(std::string_view text) {
  std::string visible(text);
  for (char& c : visible) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0x98) c = '?';
  }
  return Win1251Text::FromListBytes(std::move(visible));
}

}  // namespace keepstow
