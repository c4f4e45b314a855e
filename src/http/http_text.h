#pragma once

#include <string>
#include <string_view>

#include "base/ascii_text.h"
#include "base/win1251.h"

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

}  // namespace keepstow
