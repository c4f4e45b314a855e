#include "app/window/dialogs.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace keepstow {

namespace {
constexpr int kMaxInputLength = 255;
}

bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value,
                bool masked) {
  QInputDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("InputQuery"));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  // The prompt may name what the user typed: shown as it is, never as markup.
  if (auto* label = dialog.findChild<QLabel*>()) label->setTextFormat(Qt::PlainText);
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("Cancel"));
  dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  dialog.setTextValue(value);
  if (QLineEdit* field = dialog.findChild<QLineEdit*>()) {
    field->setMaxLength(kMaxInputLength);
    field->selectAll();
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}

void ShowInformation(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok,
                  owner);
  box.setObjectName(QStringLiteral("InformationBox"));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool Confirm(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                  QMessageBox::Ok | QMessageBox::Cancel, owner);
  box.setObjectName(QStringLiteral("ConfirmBox"));
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace keepstow
