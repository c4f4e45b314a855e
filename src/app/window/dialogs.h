#pragma once

#include <QString>

class QWidget;

namespace keepstow {

// Each shows its text as it is, never as markup: it may hold what the user typed or what a
// panel sent.

// The prompt: caption, a prompt over a one-line field of at most 255 characters that starts
// with value selected, "OK" (Enter) and "Cancel" (Esc, closing). OK hands the field back
// through value and returns true; Cancel leaves value as it was.
bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value,
                bool masked = false);

// An information box: "Information", the information icon, the text and "OK".
void ShowInformation(QWidget* owner, const QString& text);

// A confirmation box: "Confirm", the question icon, "OK" (default) and "Cancel" (Esc,
// closing). True when answered with OK.
bool Confirm(QWidget* owner, const QString& text);

}  // namespace keepstow
