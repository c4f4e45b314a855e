#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace keepstow {

// Each shows its text as it is, never as markup: it may hold what the user typed or what a
// panel sent.

// The program's boxes read Russian whether or not Qt's own translation is installed: the
// standard buttons of a box are named here ("ОК", "Отмена", "Да", "Нет").
void NameStandardButtons(QMessageBox& box);

// The prompt: caption, a prompt over a one-line field of at most 255 characters that starts
// with value selected, "ОК" (Enter) and "Отмена" (Esc, closing). OK hands the field back
// through value and returns true; Cancel leaves value as it was.
bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value,
                bool masked = false);

// An information box: "Информация", the information icon, the text and "ОК".
void ShowInformation(QWidget* owner, const QString& text);

// A confirmation box: "Подтверждение", the question icon, "ОК" (default) and "Отмена" (Esc,
// closing). True when answered with OK.
bool Confirm(QWidget* owner, const QString& text);

// A question under the application title: "Да" and "Нет" (default, and Esc): what goes on
// unless the user says otherwise. True when answered with Yes.
bool AskYesNo(QWidget* owner, const QString& text);

}  // namespace keepstow
