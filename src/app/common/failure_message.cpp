/*
 * Turns a failure into the text shown to the user, taking it from the exception being handled.
 */
#include "app/common/failure_message.h"

#include <exception>

#include "sitelist/win1251.h"

namespace keepstow {

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

QString CurrentExceptionMessage() {
  try {
    // Rethrowing recovers the exception's type, so call this only inside a catch block: with no
    // exception active, throw ends the program.
    throw;
  } catch (const std::exception& e) {
    return FromWin1251(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace keepstow
