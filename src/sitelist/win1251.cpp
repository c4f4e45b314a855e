#include "sitelist/win1251.h"

#include <algorithm>

namespace keepstow {

QString FromWin1251(std::string_view bytes) {
  return QString::fromStdString(Utf8FromWin1251(bytes));
}

Win1251Text ToWin1251(const QString& text) {
  // The code page holds nothing outside the basic plane, and a lone surrogate would not
  // survive the way through UTF-8 as itself.
  if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); })) {
    throw UnmappableText();
  }
  return Win1251FromUtf8(text.toStdString());
}

Win1251Text ToWin1251ForDisplay(const QString& text) {
  return Win1251ForDisplay(text.toStdString());
}

}  // namespace keepstow
