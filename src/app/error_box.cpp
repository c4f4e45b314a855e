/*
 * Turns failures into message text and shows them in a modal box.
 */
#include "app/error_box.h"

#include <QApplication>
#include <QMessageBox>

#include "app/application_title.h"
#include "sitelist/win1251.h"

namespace keepstow {

QString ErrorBoxText(const QString& message) {
  // Compares character codes: "Done" gains a period because 'e' sorts above '.', while "Done."
  // stays as it is.
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

QString CurrentExceptionMessage() {
  try {
    // Rethrows to learn the exception's type; outside a catch handler this would terminate the
    // program.
    throw;
  } catch (const std::exception& e) {
    return FromWin1251(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

void ShowErrorBox(const QString& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace keepstow
