#pragma once

#include <QString>
#include <optional>
#include <string>

namespace keepstow {

// The information box that refuses typed text the site list cannot hold.
QString UnmappableTextMessage();

// The information box that refuses typed or pasted text holding a control character.
QString ControlCharacterMessage();

// True when the text holds a character below the space (line breaks, tab, Ctrl-Z...): in a
// fixed-width record of the site list such a character would split or end the line.
bool HoldsCharacterBelowSpace(const QString& text);

// Typed text as Windows-1251 bytes, or nothing when it holds a character the code page lacks.
std::optional<std::string> TypedWin1251(const QString& text);

}  // namespace keepstow
