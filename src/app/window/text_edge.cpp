/*
 * Screens typed text before it enters the site list and words the refusals.
 */
#include "app/window/text_edge.h"

#include <algorithm>

#include "sitelist/win1251.h"

namespace keepstow {

QString UnmappableTextMessage() {
  return QString::fromUtf8(kUnmappableTextUtf8);
}

QString ControlCharacterMessage() {
  return QStringLiteral(
      "Текст содержит управляющие символы (перевод строки, табуляцию и т. п.), их нельзя "
      "сохранить в списке сайтов");
}

bool HoldsCharacterBelowSpace(const QString& text) {
  // Tab (0x09) and line feed (0x0A) match; the space itself (0x20) does not, nor does an empty
  // text.
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; });
}

std::optional<std::string> TypedWin1251(const QString& text) {
  try {
    return ToWin1251(text).Bytes();
  } catch (const UnmappableCharacter&) {
    return std::nullopt;
  }
}

}  // namespace keepstow
