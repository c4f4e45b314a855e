#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "sitelist/errors.h"

namespace keepstow {

// Windows-1251 is the one byte encoding of the site list, the wire and every message.
// Only the edges (window, console, credential store) see Unicode.

class UnmappableCharacter : public KeepstowError {
 public:
  using KeepstowError::KeepstowError;
};

QString FromWin1251(std::string_view bytes);

// Throws UnmappableCharacter when the text holds a character the code page cannot hold.
std::string ToWin1251(const QString& text);

// For text that is only shown (messages, the time in the log): a character the code page
// cannot hold becomes "?". Never for data that is stored or sent.
std::string ToWin1251ForDisplay(const QString& text);

// For messages we build from UTF-8 source literals (always mappable).
std::string Win1251FromUtf8(std::string_view utf8);
std::string Utf8FromWin1251(std::string_view bytes);

}  // namespace keepstow
