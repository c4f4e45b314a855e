#pragma once

#include <string>

#include "folder/listed_site.h"

namespace keepstow {

// What keepstow-run prints (UTF-8, with its line end) for the exception being handled. A
// bare system message gets the site it happened on and, for a file error, the file in front
// of it ("site: file: Disk full."), since a scheduled run has no window title to say that;
// the window's error box keeps the message alone. A message that names its site gets the site
// all the same where the address is shared, since it names the address alone. A "\r\n" inside
// the message ends a line.
std::string ConsoleFailureText(const ListedSite* failedSite);

// The exception being handled as the run summary's line for its site (UTF-8, no line end):
// "  <site>: <message>", a file error with its file, the message on one line.
std::string FailedSiteLine(const ListedSite& site);

// The failure being handled on one line (UTF-8), a file error with its file: "<file>: <message>".
std::string FailureOnOneLine();

}  // namespace keepstow
