/*
 * Converts typed text to the Windows-1251 bytes of the site list, turning an UnmappableCharacter
 * exception into an empty optional for the caller.
 */
#include "app/text_edge.h"

#include "sitelist/win1251.h"

namespace keepstow {

QString UnmappableTextMessage() {
  return QStringLiteral(
      "Текст содержит символы, которые нельзя сохранить в кодировке Windows-1251");
}

std::optional<std::string> TypedWin1251(const QString& text) {
  try {
    return ToWin1251(text);
  } catch (const UnmappableCharacter&) {
    return std::nullopt;
  }
}

}  // namespace keepstow
