#include "app/window/dialogs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/window/error_box.h"
#include "dialog_driver.h"
#include "sitelist/win1251.h"
#include "support/qt_text_print.h"

namespace keepstow::testing {
namespace {

// A panel's status line, a typed address: a box or prompt shows them as they are. Taken for
// markup, this one would be bold and offer a link inside the program's own box.
const QString kMarkup = QStringLiteral(
    "HTTP/1.1 403 <b>Session expired</b> <a href=\"http://evil.example/\">enter your password "
    "here</a>");

TEST(Dialogs, EveryBoxAndPromptShowsItsTextAsPlainText) {
  DialogDriver dialogs;
  for (int i = 0; i < 4; ++i) dialogs.Then(DialogDriver::Key(Qt::Key_Escape));
  RunGuarded([] { throw std::runtime_error(Win1251FromUtf8(kMarkup.toStdString()).Bytes()); });
  ShowInformation(nullptr, kMarkup);
  Confirm(nullptr, kMarkup);
  QString value;
  InputQuery(nullptr, QStringLiteral("Добавление нового сайта"), kMarkup, value);

  const struct {
    QString objectName;
    QString text;
  } expected[] = {
      {"ErrorBox", kMarkup + "."},
      {"InformationBox", kMarkup},
      {"ConfirmBox", kMarkup},
      {"InputQuery", kMarkup},
  };
  ASSERT_EQ(dialogs.Seen().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const SeenDialog& seen = dialogs.Seen()[i];
    EXPECT_EQ(seen.objectName, expected[i].objectName);
    EXPECT_EQ(seen.text, expected[i].text) << seen.objectName.toStdString();
    EXPECT_EQ(seen.textFormat, Qt::PlainText) << seen.objectName.toStdString();
  }
}

}  // namespace
}  // namespace keepstow::testing
