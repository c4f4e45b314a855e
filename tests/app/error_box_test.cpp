/*
 * Checks how a failure reaches the user: the text is finished with a point where one is needed,
 * then shown in a critical message box while control returns to the caller. The box opens inside
 * the guarded call, so the application title and the scripted answer have to be set before it.
 */
#include "app/window/error_box.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/common/application_title.h"
#include "base/errors.h"
#include "dialog_driver.h"
#include "sitelist/win1251.h"

namespace keepstow::testing {
namespace {

// The last character's code decides: above "." (0x2E) a point is added, otherwise the text stays.
// So "?" (0x3F) gives "Why?.", while "!" (0x21), ")" (0x29), a blank and a line break add nothing.
// An empty message stays empty.
TEST(ErrorBoxText, AddsAPointOnlyAfterCharactersAboveIt) {
  struct Case {
    QString message;
    QString shown;
  };
  const Case cases[] = {
      {QStringLiteral("File not found"), QStringLiteral("File not found.")},
      {QStringLiteral("Done."), QStringLiteral("Done.")},
      {QStringLiteral("Stop!"), QStringLiteral("Stop!")},
      {QStringLiteral("Why?"), QStringLiteral("Why?.")},
      {QStringLiteral("I/O error 32"), QStringLiteral("I/O error 32.")},
      {QStringLiteral("(see above)"), QStringLiteral("(see above)")},
      {QStringLiteral("trailing blank "), QStringLiteral("trailing blank ")},
      {QStringLiteral("Socket Error # 10061\r\nConnection refused."),
       QStringLiteral("Socket Error # 10061\r\nConnection refused.")},
      {QStringLiteral("line break\n"), QStringLiteral("line break\n")},
      {QStringLiteral("a-b-"), QStringLiteral("a-b-")},  // "-" sorts below "."
      {QStringLiteral("a/"), QStringLiteral("a/.")},     // "/" sorts above it
      {QStringLiteral("Ошибка"), QStringLiteral("Ошибка.")},
      {QString(), QString()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message.toStdString();
}

TEST(RunGuarded, ShowsTheFailureInOneErrorBoxUnderTheApplicationTitle) {
  SetApplicationTitle(QStringLiteral("1 из 2 - title"));
  DialogDriver dialogs;
  dialogs.Then(DialogDriver::Key(Qt::Key_Return));
  bool after = false;
  RunGuarded([] { throw FileError(5); });
  // The exception carries Windows-1251 bytes, so the Cyrillic text below also proves that they are
  // decoded.
  RunGuarded([] { throw std::runtime_error(Win1251FromUtf8("Нет связи").Bytes()); });
  after = true;

  // Stops here on a wrong count, because the checks below index both boxes.
  ASSERT_EQ(dialogs.Seen().size(), 2u);
  EXPECT_EQ(dialogs.Unanswered(), 1);  // the second one was closed by the driver
  for (const SeenDialog& box : dialogs.Seen()) {
    EXPECT_EQ(box.kind, "message");
    EXPECT_EQ(box.title, "1 из 2 - title");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{"ОК"});
  }
  EXPECT_EQ(dialogs.Seen()[0].text, "File access denied.");
  EXPECT_EQ(dialogs.Seen()[1].text, "Нет связи.");
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace keepstow::testing
