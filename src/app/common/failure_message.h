#pragma once

#include <QString>

namespace keepstow {

// The text both programs show for a failure: the window in its error box, keepstow-run on
// its terminal. A "." is added when the message ends in a character above "." (a letter, a
// digit, "?"), so sentences end with one point.
QString ErrorBoxText(const QString& message);

// The message of the exception being handled, turned from Windows-1251 into text.
QString CurrentExceptionMessage();

}  // namespace keepstow
