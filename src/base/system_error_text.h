#pragma once

#include <string>

#include "base/win1251_text.h"

namespace keepstow {

// The system's description of an errno value, as Windows-1251 for a message. The system
// words it in the user's language and the locale's encoding; a character the code page
// cannot hold shows as "?". Needs no Qt, so the network code can use it too.
Win1251Text SystemErrorText(int err);

}  // namespace keepstow
