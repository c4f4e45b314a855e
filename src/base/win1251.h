#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/errors.h"
#include "base/win1251_text.h"

namespace keepstow {

// Windows-1251 is the one byte encoding of the site list, the wire and every message.
// Only the edges (window, console, credential store) see Unicode. This part needs no Qt, so
// the network code can word its messages too.

class UnmappableCharacter : public KeepstowError {
 public:
  using KeepstowError::KeepstowError;
};

// What the user is told about text the code page cannot hold, as UTF-8: the one wording for
// the site list, the typed text and the network's messages alike.
inline constexpr char kUnmappableTextUtf8[] =
    "Текст содержит символы, которые нельзя сохранить в кодировке Windows-1251";

// The error carrying that message, in the code page.
UnmappableCharacter UnmappableText();

// Throws UnmappableCharacter when the text holds a character the code page cannot hold, or
// is no valid UTF-8.
Win1251Text Win1251FromUtf8(std::string_view utf8);
// Every byte decodes: 0x98, which the code page leaves undefined, as U+0098, and back.
std::string Utf8FromWin1251(std::string_view bytes);
inline std::string Utf8FromWin1251(const Win1251Text& text) {
  return Utf8FromWin1251(text.Bytes());
}

// Text whose encoding is not known for sure, made fit to show: a file name, a system's or a
// library's message. Read as UTF-8 where it is; a character the code page lacks, a byte that is
// no UTF-8 and a control character other than a line break or tab each show as "?". Never
// throws: a message about a failure must not fail in turn.
Win1251Text Win1251ForDisplay(std::string_view text);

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
