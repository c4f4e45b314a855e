/*
 * Escapes text into rich text; empty text stays empty, without tags.
 */
#include "app/window/plain_hint.h"

#include <QTextDocument>

namespace keepstow {

QString PlainHint(const QString& text) {
  return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace keepstow
