#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "base/win1251.h"
#include "base/win1251_text.h"

namespace keepstow {

// The Windows-1251 codec for Qt text, at the edges that see Unicode.

QString FromWin1251(std::string_view bytes);
inline QString FromWin1251(const Win1251Text& text) {
  return FromWin1251(text.Bytes());
}

// Throws UnmappableCharacter when the text holds a character the code page cannot hold.
Win1251Text ToWin1251(const QString& text);

// For text that is only shown (messages, the time in the log): a character the code page
// cannot hold becomes "?". Never for data that is stored or sent.
Win1251Text ToWin1251ForDisplay(const QString& text);

}  // namespace keepstow
