/*
 * Plays the user for modal dialogs in tests. A dialog run by exec() blocks the test's own code but
 * still runs the event loop, so a short timer there notices the dialog, records what it shows and
 * runs the next queued answer. Answers are therefore queued before the action that opens the
 * dialogs, in the order the dialogs will appear. The static functions build the usual answers.
 */
#include "dialog_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

namespace keepstow::testing {

namespace {

SeenDialog Describe(QWidget* dialog) {
  SeenDialog seen;
  seen.objectName = dialog->objectName();
  seen.title = dialog->windowTitle();
  const QLabel* label = nullptr;
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
    seen.kind = QStringLiteral("message");
    label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));  // Qt's own name
    seen.icon = box->icon();
    if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text();
  } else if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
    seen.kind = QStringLiteral("input");
    label = input->findChild<QLabel*>();
    seen.echo = input->textEchoMode();
    if (auto* field = input->findChild<QLineEdit*>()) seen.maxLength = field->maxLength();
  } else {
    // A box of the program's own: its top line.
    seen.kind = QStringLiteral("box");
    label = dialog->findChild<QLabel*>(QStringLiteral("summary"));
  }
  // A dialog without the expected label is still recorded, with its text left as it was
  // initialised.
  if (label != nullptr) {
    seen.text = label->text();
    seen.textFormat = label->textFormat();
  }
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    // Hidden buttons are left out, which is why a dialog must be visible before it is described.
    if (button->isVisible()) seen.buttons << button->text();
  }
  return seen;
}

}  // namespace

DialogDriver::DialogDriver() {
  poll_.setInterval(5);
  QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
  poll_.start();
}

DialogDriver& DialogDriver::Then(Answer answer) {
  answers_.push_back(std::move(answer));
  return *this;
}

void DialogDriver::Poll() {
  QWidget* dialog = QApplication::activeModalWidget();
  // One dialog stays active over many ticks; without the comparison with current_ it would be
  // recorded and answered again every 5 ms.
  if (dialog == nullptr || !dialog->isVisible() || dialog == current_) return;
  current_ = dialog;
  seen_.push_back(Describe(dialog));
  if (answers_.empty()) {
    ++unanswered_;
    // Rejecting an unexpected dialog lets the blocked test go on, and the count lets it notice.
    if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
    return;
  }
  // The answer leaves the queue before it runs, so it is used once, and the dialog is in seen_ by
  // then even if the answer closes it.
  const Answer answer = std::move(answers_.front());
  answers_.pop_front();
  answer(dialog);
}

DialogDriver::Answer DialogDriver::Type(const QString& text) {
  return [text](QWidget* dialog) {
    QLineEdit* field = dialog->findChild<QLineEdit*>();
    if (field == nullptr) return;
    // One key event per character, so that any character, Cyrillic or not, is typed.
    for (const QChar c : text) {
      // Key code 0 is enough because the field inserts the event's text. Unlike setText, this goes
      // through the field's own input handling, its length limit included.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(field, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(field, &release);
    }
    QTest::keyClick(field, Qt::Key_Return);
  };
}

DialogDriver::Answer DialogDriver::Paste(const QString& text) {
  return [text](QWidget* dialog) {
    QLineEdit* field = dialog->findChild<QLineEdit*>();
    if (field == nullptr) return;
    // Replaces whatever the clipboard held and does not put it back.
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(field, QKeySequence::Paste);
    QTest::keyClick(field, Qt::Key_Return);
  };
}

DialogDriver::Answer DialogDriver::Key(Qt::Key key) {
  return [key](QWidget* dialog) {
    // A real key press goes to the widget with the focus; the dialog itself takes it only when no
    // child has it.
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key);
  };
}

DialogDriver::Answer DialogDriver::Close() {
  return [](QWidget* dialog) { dialog->close(); };
}

DialogDriver::Answer DialogDriver::Click(const QString& buttonText) {
  return [buttonText](QWidget* dialog) {
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      // The whole text must match, with any "&" that marks a shortcut. Only the first match is
      // clicked, and the loop ends there because the click may close the dialog; without a match
      // nothing is pressed.
      if (button->text() == buttonText) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
  };
}

}  // namespace keepstow::testing
