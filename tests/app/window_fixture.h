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
#include "app/window/main_window.h"
#include "dialog_driver.h"
#include "support/child_widget.h"
#include "support/memory_password_store.h"
#include "support/qt_text_print.h"
#include "support/temp_folder.h"

namespace keepstow::testing {

// A real main window over a temporary program folder and a password store in memory.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetApplicationTitle(QStringLiteral("Harlowen Keepstow"));
    // The peers here fail sites on purpose: each site is tried once, as a run's settings may say.
    folder.Write("keepstow.conf", "retries = 0\n");
  }

  MainWindow& Open(SessionSettings session = {}, std::function<QString()> clockText = {}) {
    form = std::make_unique<MainWindow>(
        WindowEnvironment{store, folder.Path(), session, std::move(clockText),
                          [this](QWidget* window) { attentionAsked.push_back(window); }});
    form->show();
    WaitForStatus();
    return *form;
  }

  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < Child<QListWidget>(*form, "siteList")->count(); ++i)
      entries << Child<QListWidget>(*form, "siteList")->item(i)->text();
    return entries;
  }

  // Handles the window's events until its run is over (the run's end is one of them), and the
  // sites' status it reads then is shown.
  void WaitForRunEnd() const;
  // Handles the window's events until the sites' status it is reading is shown.
  void WaitForStatus() const;

  // Chooses an entry with the mouse, as the user would.
  void ClickEntry(int row) const;

  QStringList LogLines() const {
    return Child<QPlainTextEdit>(*form, "log")->toPlainText().split(QLatin1Char('\n'));
  }

  TempFolder folder;
  MemoryPasswordStore store;
  DialogDriver dialogs;
  std::unique_ptr<MainWindow> form;
  std::vector<QWidget*> attentionAsked;  // the windows that asked for the user's attention
};

// One record as the program writes it, with its line end.
std::string WrittenRecord(const std::string& address, const std::string& login);

}  // namespace keepstow::testing
