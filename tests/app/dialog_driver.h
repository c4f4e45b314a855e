#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "support/qt_text_print.h"

namespace keepstow::testing {

// What a test saw of one modal dialog.
struct SeenDialog {
  QString kind;  // "input", "message" or "box" (one of the program's own)
  QString objectName;
  QString title;
  // The prompt or the message as its label holds it, and how the label reads it.
  QString text;
  Qt::TextFormat textFormat = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  int maxLength = 0;
  QStringList buttons;
  QString defaultButton;
};

// Answers the program's modal dialogs as they come up, in the order the test queued the
// answers. A dialog with no answer queued is recorded and rejected, so no test blocks.
class DialogDriver {
 public:
  using Answer = std::function<void(QWidget* dialog)>;

  DialogDriver();

  DialogDriver& Then(Answer answer);
  const std::vector<SeenDialog>& Seen() const { return seen_; }
  // What was seen since the last call, for tests that run a command several times.
  std::vector<SeenDialog> TakeSeen() { return std::exchange(seen_, {}); }
  int Unanswered() const { return unanswered_; }

  // Answers.
  static Answer Type(const QString& text);   // types into the field, then Enter
  static Answer Paste(const QString& text);  // pastes from the clipboard, then Enter
  static Answer Key(Qt::Key key);            // Esc, Enter...
  static Answer Close();                     // the close box
  static Answer Click(const QString& buttonText);

 private:
  void Poll();

  QTimer poll_;
  std::deque<Answer> answers_;
  std::vector<SeenDialog> seen_;
  QPointer<QWidget> current_;
  int unanswered_ = 0;
};

}  // namespace keepstow::testing
