/*
 * Builds the program's prompts and message boxes on the stack and runs each with exec(), so a call
 * returns only after the user has answered. The message boxes share one sequence: construct with
 * standard buttons, relabel them through NameStandardButtons, switch to plain text, then run and
 * compare the answer.
 */
#include "app/window/dialogs.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "app/common/application_title.h"

namespace keepstow {

namespace {
constexpr int kMaxInputLength = 255;
}

void NameStandardButtons(QMessageBox& box) {
  const std::pair<QMessageBox::StandardButton, QString> names[] = {
      {QMessageBox::Ok, QStringLiteral("ОК")},
      {QMessageBox::Cancel, QStringLiteral("Отмена")},
      {QMessageBox::Yes, QStringLiteral("Да")},
      {QMessageBox::No, QStringLiteral("Нет")},
  };
  for (const auto& [which, name] : names) {
    // button() gives null for a standard button the box lacks, so one table serves every box. The
    // buttons must be in the box before this is called.
    if (QAbstractButton* button = box.button(which)) button->setText(name);
  }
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
  dialog.setOkButtonText(QStringLiteral("ОК"));
  dialog.setCancelButtonText(QStringLiteral("Отмена"));
  dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  dialog.setTextValue(value);
  // QInputDialog has no accessor for its line edit, so it is looked up as a child. Setting the
  // limit can cut the text (300 characters become 255), so the selection is made afterwards.
  if (QLineEdit* field = dialog.findChild<QLineEdit*>()) {
    field->setMaxLength(kMaxInputLength);
    field->selectAll();
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}

void ShowInformation(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Информация"), text, QMessageBox::Ok,
                  owner);
  box.setObjectName(QStringLiteral("InformationBox"));
  NameStandardButtons(box);
  // The constructor took the text while the format was still Qt::AutoText; the switch has to come
  // before exec() for tags to appear literally.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool Confirm(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Подтверждение"), text,
                  QMessageBox::Ok | QMessageBox::Cancel, owner);
  box.setObjectName(QStringLiteral("ConfirmBox"));
  NameStandardButtons(box);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

bool AskYesNo(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Question, ApplicationTitle(), text,
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setObjectName(QStringLiteral("QuestionBox"));
  box.setTextFormat(Qt::PlainText);
  NameStandardButtons(box);
  box.setDefaultButton(QMessageBox::No);
  // With No as both default and escape button, Enter, Esc and closing the box all return false;
  // only choosing Yes returns true.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace keepstow
