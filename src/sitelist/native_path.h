#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "base/win1251_text.h"

namespace keepstow {

// Paths are the file system's own bytes (UTF-8 here), whatever language the folder names
// are in; Windows-1251 is only for what the files hold, the wire and the messages.

// A path as the file system names it.
std::string NativePath(const QString& path);

// A file name made from list text (Windows-1251), so that "сайт.рф" reads as such in the
// folder.
std::string NativeFileName(std::string_view win1251);

// A path for a message (Windows-1251); a character the code page cannot hold shows as "?".
Win1251Text PathForDisplay(const std::string& nativePath);

}  // namespace keepstow
