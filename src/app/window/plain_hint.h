#pragma once

#include <QString>

namespace keepstow {

// A hint that shows its text as it is: a panel's message or a path may hold something like a
// tag, which a hint would otherwise take for markup. Long lines wrap; no text, no hint.
QString PlainHint(const QString& text);

}  // namespace keepstow
