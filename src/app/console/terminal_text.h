#pragma once

#include <string>
#include <string_view>

namespace keepstow {

// Text for a terminal (UTF-8): a message's "\r\n", or a CR alone, ends the line as "\n" does,
// so that nothing is printed over what came before it on the line.
std::string WithTerminalLineEnds(std::string_view text);

// The same text on one line: each line end becomes a space.
std::string OnOneLine(std::string_view text);

// A name from the file system or from inside a file (UTF-8 as the folder holds it), shown
// with its control characters (C0, DEL and the C1 range) as "?", as the log shows panel text.
std::string VisibleName(std::string_view name);

}  // namespace keepstow
