#include "app/window/error_box.h"

#include <QApplication>
#include <QMessageBox>

#include "app/common/application_title.h"
#include "app/window/dialogs.h"

namespace keepstow {

void ShowErrorBox(const QString& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ErrorBox"));
  NameStandardButtons(box);
  // A panel's message may hold markup, links included: the box shows it as the log does.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace keepstow
