#pragma once

#include <QString>
#include <optional>
#include <string>

namespace keepstow {

// The information box that refuses typed text the site list cannot hold.
QString UnmappableTextMessage();

// Typed text as Windows-1251 bytes, or nothing when it holds a character the code page lacks.
std::optional<std::string> TypedWin1251(const QString& text);

}  // namespace keepstow
