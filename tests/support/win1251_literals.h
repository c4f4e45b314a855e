#pragma once

#include <string_view>

#include "base/win1251.h"

namespace keepstow::testing {

// Text of a test, written in UTF-8, as the program holds it.
inline Win1251Text W(std::string_view utf8) {
  return Win1251FromUtf8(utf8);
}

}  // namespace keepstow::testing
