#pragma once

#include <QString>
#include <QTextDocumentFragment>

namespace keepstow::testing {

// A hint as the user reads it: whatever looks like markup in it is taken for markup.
inline QString ShownHint(const QString& hint) {
  return QTextDocumentFragment::fromHtml(hint).toPlainText();
}

}  // namespace keepstow::testing
