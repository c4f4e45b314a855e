#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "app/common/application_title.h"
#include "app/window/form1.h"
#include "dialog_driver.h"
#include "support/memory_password_store.h"
#include "support/qt_text_print.h"
#include "support/temp_folder.h"

namespace keepstow::testing {

// A real main window over a temporary program folder and a password store in memory.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { SetApplicationTitle(QStringLiteral("Harlowen Keepstow")); }

  TForm1& Open(SessionSettings session = {}, std::function<QString()> clockText = {}) {
    form = std::make_unique<TForm1>(
        FormEnvironment{store, folder.Path(), session, std::move(clockText),
                        [this](QWidget* window) { attentionAsked.push_back(window); }});
    form->show();
    return *form;
  }

  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < form->SitesListBox->count(); ++i)
      entries << form->SitesListBox->item(i)->text();
    return entries;
  }

  // Chooses an entry with the mouse, as the user would.
  void ClickEntry(int row) const;

  QStringList LogLines() const { return form->StatusMemo->toPlainText().split(QLatin1Char('\n')); }

  TempFolder folder;
  MemoryPasswordStore store;
  DialogDriver dialogs;
  std::unique_ptr<TForm1> form;
  std::vector<QWidget*> attentionAsked;  // the windows that asked for the user's attention
};

// One record as the program writes it, with its line end.
std::string WrittenRecord(const std::string& address, const std::string& login);

}  // namespace keepstow::testing
