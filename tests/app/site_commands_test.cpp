/*
 * Drives the main window's add, delete and select commands by clicks and key presses, then checks
 * what reached sites.ini, its sites.bak copy, the password store, the list and the labels. Answers
 * to the modal boxes are queued on the dialog driver before the click, since the click does not
 * return until the boxes it opened are closed; the boxes met are read back afterwards. A starting
 * list is written before the window opens, and writing the file again later plays a change made
 * behind the window's back. Record and password live in different places, so most outcomes are
 * checked in both.
 */
#include <QToolButton>
#include <QtTest/QTest>
#include <cstdio>
#include <functional>
#include <utility>

#include "app/common/program_values.h"
#include "site/site_address.h"
#include "sitelist/site_record.h"
#include "sitelist/win1251.h"
#include "support/failure_of.h"
#include "support/site_list_lines.h"
#include "window_fixture.h"

namespace keepstow::testing {
namespace {

using D = DialogDriver;

// The password field is left blank, as in the records that adding a site writes: the password
// itself goes to the store. That lets whole files be compared byte for byte.
std::string Line(const std::string& url, const std::string& login = "admin") {
  return SiteLine(url, login, "");
}

class AddTest : public WindowTest {
 protected:
  void Add() { QTest::mouseClick(Child<QToolButton>(*form, "addButton"), Qt::LeftButton); }
};

TEST_F(AddTest, ThreePromptsWriteTheRecordAndStoreThePassword) {
  Open();
  dialogs.Then(D::Type("a.ru"))
      .Then(D::Type("admin"))
      .Then(D::Type("p&ss word"))
      .Then(D::Key(Qt::Key_Return));
  Add();

  // Three prompts and the closing message make four boxes.
  ASSERT_EQ(dialogs.Seen().size(), 4u);
  const char* prompts[] = {"Введите адрес сайта", "Введите логин", "Введите пароль"};
  for (int i = 0; i < 3; ++i) {
    const SeenDialog& prompt = dialogs.Seen()[i];
    EXPECT_EQ(prompt.kind, "input");
    EXPECT_EQ(prompt.title, "Добавление нового сайта");
    EXPECT_EQ(prompt.text, prompts[i]);
    EXPECT_EQ(prompt.maxLength, 255);
    EXPECT_EQ(prompt.echo, i == 2 ? QLineEdit::Password : QLineEdit::Normal);
    EXPECT_TRUE(prompt.buttons.contains("ОК") && prompt.buttons.contains("Отмена"));
  }
  const SeenDialog& done = dialogs.Seen()[3];
  EXPECT_EQ(done.title, "Информация");
  EXPECT_EQ(done.icon, QMessageBox::Information);
  EXPECT_EQ(done.text, "Сайт a.ru добавлен");
  EXPECT_EQ(done.buttons, QStringList{"ОК"});

  // The record is fixed width: 80 bytes of address (4 + 76 spaces), 40 of login (5 + 35), 40 of
  // blank password, then CRLF.
  EXPECT_EQ(folder.Read("sites.ini"), "a.ru" + std::string(76, ' ') + "admin" +
                                          std::string(35, ' ') + std::string(40, ' ') + "\r\n");
  // The outer parentheses keep the macro from splitting its arguments at the commas of the map
  // type and its braces.
  EXPECT_EQ(store.entries,
            (std::map<MemoryPasswordStore::Key, std::string>{{{"a.ru", "admin"}, "p&ss word"}}));
  EXPECT_EQ(Entries(), QStringList{"a.ru"});
}

TEST_F(AddTest, AnEmptyOrCancelledEntryIsAnsweredAndWritesNothing) {
  struct Case {
    int atPrompt;  // 0, 1 or 2
    D::Answer answer;
    QString message;
  };
  const QString messages[] = {"Необходимо ввести адрес сайта", "Необходимо ввести логин",
                              "Необходимо ввести пароль"};
  // Three prompts times four ways to give nothing make twelve cases. Cancelling gets the same
  // message as an empty field, so the message depends on the prompt alone.
  std::vector<Case> cases;
  for (int at = 0; at < 3; ++at) {
    cases.push_back({at, D::Type(""), messages[at]});             // OK on an empty field
    cases.push_back({at, D::Key(Qt::Key_Escape), messages[at]});  // Cancel by Esc
    cases.push_back({at, D::Click("Отмена"), messages[at]});
    cases.push_back({at, D::Close(), messages[at]});
  }
  Open();
  for (const Case& c : cases) {
    for (int before = 0; before < c.atPrompt; ++before) dialogs.Then(D::Type("x"));
    dialogs.Then(c.answer).Then(D::Key(Qt::Key_Return));
    QTest::mouseClick(Child<QToolButton>(*form, "addButton"), Qt::LeftButton);
    const std::vector<SeenDialog> seen = dialogs.TakeSeen();
    // The prompts up to the failing one, plus the message. Failing at the login (1) gives three
    // boxes: address, login, message. The password must not be asked for any more.
    ASSERT_EQ(seen.size(), static_cast<size_t>(c.atPrompt + 2)) << c.atPrompt;
    EXPECT_EQ(seen.back().title, "Информация");
    EXPECT_EQ(seen.back().text, c.message);
  }
  // An answer left in the queue would mean that some case opened fewer boxes than it had answers
  // for.
  EXPECT_EQ(dialogs.Unanswered(), 0);
  EXPECT_FALSE(folder.Has("sites.ini"));
  EXPECT_TRUE(store.entries.empty());
}

TEST_F(AddTest, ALongAddressIsReportedInFullAndListedCut) {
  Open();
  // 85 characters against a field of 80: the message must name the address as typed, while the
  // list shows only the 80 that the record can hold.
  const QString address = QString(80, QLatin1Char('a')) + QStringLiteral(".long");
  dialogs.Then(D::Type(address))
      .Then(D::Type("admin"))
      .Then(D::Type("pw"))
      .Then(D::Key(Qt::Key_Return));
  Add();
  ASSERT_EQ(dialogs.Seen().size(), 4u);
  EXPECT_EQ(dialogs.Seen()[3].text, "Сайт " + address + " добавлен");
  EXPECT_EQ(Entries(), QStringList{QString(80, QLatin1Char('a'))});
  // 80 + 40 + 40 + 2 for CRLF: an address that is too long is cut and does not push the later
  // fields out of their columns.
  EXPECT_EQ(folder.Read("sites.ini").size(), 162u);
}

TEST_F(AddTest, AnAddressTheRunWouldRefuseIsRefusedRightAwayWithTheParsersMessage) {
  folder.Write("sites.ini", Line("a.ru"));
  Open();
  for (const char* address :
       {"   ", "https://example.ru/path", "user@example.ru", "example.ru:0", "http://"}) {
    SCOPED_TRACE(address);
    // One answer and one Return are enough, because the refusal must come straight after the
    // address, before a login is asked for.
    dialogs.Then(D::Type(address)).Then(D::Key(Qt::Key_Return));
    Add();
    const std::vector<SeenDialog> seen = dialogs.TakeSeen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "Информация");
    // The expected text is taken from ParseSiteAddress itself, so the window and the parser cannot
    // drift apart in wording. The parser's message is in Windows-1251 and has to be decoded for
    // the comparison.
    EXPECT_EQ(seen[1].text, FromWin1251(FailureOf([&] { ParseSiteAddress(address); })));
    EXPECT_NE(seen[1].text.indexOf(QString::fromUtf8(address).trimmed()), -1);
  }
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru"));
  EXPECT_TRUE(store.entries.empty());
}

TEST_F(AddTest, AnotherLoginOnAListedAddressIsAnotherSiteWithItsOwnPassword) {
  folder.Write("sites.ini", Line("a.ru", "old"));
  store.entries[{"a.ru", "old"}] = "old password";
  Open();
  dialogs.Then(D::Type("a.ru"))
      .Then(D::Type("new"))
      .Then(D::Type("  new password  "))
      .Then(D::Key(Qt::Key_Return));
  Add();
  // Two accounts of one address get the login in brackets. The list is sorted, so "new" comes
  // first here although its record is the last one in the file.
  EXPECT_EQ(Entries(), (QStringList{"a.ru (new)", "a.ru (old)"})) << "named by their logins";
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru", "old") + Line("a.ru", "new"));
  // The backup holds the list as it was just before the add.
  EXPECT_EQ(folder.Read("sites.bak"), Line("a.ru", "old"));
  EXPECT_EQ((store.entries[{"a.ru", "new"}]), "  new password  ") << "kept as typed";
  EXPECT_EQ((store.entries[{"a.ru", "old"}]), "old password");
}

TEST_F(AddTest, AListedSiteIsNotAddedAgainButMayHaveItsPasswordReplaced) {
  // "https://a.ru" is the address "a.ru" is: one archive name.
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace);
    folder.Write("sites.ini", Line("a.ru", "admin"));
    // File, store and window are set up again in each pass, so the second does not see the
    // password replaced by the first.
    store.entries = {{{"a.ru", "admin"}, "old password"}};
    Open();
    dialogs.Then(D::Type("https://a.ru"))
        .Then(D::Type("admin"))
        .Then(D::Type("new password"))
        .Then(replace ? D::Key(Qt::Key_Return) : D::Click("Отмена"))
        .Then(D::Key(Qt::Key_Return));
    Add();
    const std::vector<SeenDialog> seen = dialogs.TakeSeen();
    // With a replacement there are three prompts, the question and the report. After "Отмена" no
    // report follows, and the last queued Return finds no box.
    ASSERT_EQ(seen.size(), replace ? 5u : 4u);
    EXPECT_EQ(seen[3].title, "Подтверждение");
    EXPECT_EQ(seen[3].text, "Сайт a.ru с логином admin уже есть в списке. Заменить его пароль?");
    if (replace) {
      EXPECT_EQ(seen[4].text, "Пароль сайта a.ru с логином admin заменён");
    }
    EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru", "admin"));
    EXPECT_FALSE(folder.Has("sites.bak"));
    EXPECT_EQ(store.entries, (std::map<MemoryPasswordStore::Key, std::string>{
                                 {{"a.ru", "admin"}, replace ? "new password" : "old password"}}));
  }
}

TEST_F(AddTest, ALoginThatCannotBePartOfAFileNameIsRefused) {
  Open();
  // The login is refused as soon as it is entered: two prompts and the message, with no password
  // prompt between them.
  dialogs.Then(D::Type("a.ru")).Then(D::Type("ad/min")).Then(D::Key(Qt::Key_Return));
  Add();
  ASSERT_EQ(dialogs.Seen().size(), 3u);
  EXPECT_EQ(dialogs.Seen()[2].text,
            "Логин ad/min не годится: символы / \\ и : не могут быть частью имени файла архива");
  EXPECT_FALSE(folder.Has("sites.ini"));
  EXPECT_TRUE(store.entries.empty());
}

TEST_F(AddTest, CyrillicIsWrittenAsWindows1251) {
  Open();
  dialogs.Then(D::Type("сайт.рф"))
      .Then(D::Type("админ"))
      .Then(D::Type("пароль"))
      .Then(D::Key(Qt::Key_Return));
  Add();
  // The escapes are the same words in Windows-1251, one byte a letter. The address takes 7 bytes
  // of its 80, where UTF-8 would take 13 and the padding would differ. The store's key and
  // password use the same encoding.
  EXPECT_EQ(folder.Read("sites.ini"), Line("\xF1\xE0\xE9\xF2.\xF0\xF4", "\xE0\xE4\xEC\xE8\xED"));
  EXPECT_EQ((store.entries[{"\xF1\xE0\xE9\xF2.\xF0\xF4", "\xE0\xE4\xEC\xE8\xED"}]),
            "\xEF\xE0\xF0\xEE\xEB\xFC");
  EXPECT_EQ(Entries(), QStringList{"сайт.рф"});
}

TEST_F(AddTest, ACharacterWindows1251CannotHoldIsRefusedAtEachPrompt) {
  Open();
  const QString refusal =
      QStringLiteral("Текст содержит символы, которые нельзя сохранить в кодировке Windows-1251");
  for (int at = 0; at < 3; ++at) {
    for (int before = 0; before < at; ++before) dialogs.Then(D::Type("x"));
    // The "p" is harmless; the other two characters have no place in Windows-1251. Copying U+00E6
    // by its number would silently give byte E6, which is "ж" there, so a refusal is the only
    // faithful answer.
    dialogs.Then(D::Type(QStringLiteral("p\u00E6\u4E2D"))).Then(D::Key(Qt::Key_Return));
    QTest::mouseClick(Child<QToolButton>(*form, "addButton"), Qt::LeftButton);
    const std::vector<SeenDialog> seen = dialogs.TakeSeen();
    ASSERT_EQ(seen.size(), static_cast<size_t>(at + 2));
    EXPECT_EQ(seen.back().title, "Информация");
    EXPECT_EQ(seen.back().text, refusal);
  }
  EXPECT_FALSE(folder.Has("sites.ini"));
  EXPECT_TRUE(store.entries.empty());
}

TEST_F(AddTest, PastedControlCharactersAreRefusedAtEachPromptAndNothingIsWritten) {
  folder.Write("sites.ini", Line("a.ru"));
  Open();
  const QString refusal = QStringLiteral(
      "Текст содержит управляющие символы (перевод строки, табуляцию и т. п.), их нельзя "
      "сохранить в списке сайтов");
  struct Case {
    int atPrompt;
    QString pasted;
  };
  // Each prompt gets two cases. The list is line based, so a control character in the address or
  // login could break its records; the password is held to the same rule.
  const Case cases[] = {
      {0, QStringLiteral("evil.ru\r\nfake.ru")},  // would add a second, bogus record
      {0, QStringLiteral("b.ru\x1A")},            // would hide every later record
      {1, QStringLiteral("ad\nmin")},
      {1, QStringLiteral("admin") + QChar(0x1F)},
      {2, QStringLiteral("pass\tword")},
      {2, QStringLiteral("\x01pw\r")},
  };
  for (const Case& c : cases) {
    for (int before = 0; before < c.atPrompt; ++before) dialogs.Then(D::Type("x"));
    dialogs.Then(D::Paste(c.pasted)).Then(D::Key(Qt::Key_Return));
    QTest::mouseClick(Child<QToolButton>(*form, "addButton"), Qt::LeftButton);
    const std::vector<SeenDialog> seen = dialogs.TakeSeen();
    ASSERT_EQ(seen.size(), static_cast<size_t>(c.atPrompt + 2)) << c.pasted.toStdString();
    EXPECT_EQ(seen.back().title, "Информация");
    EXPECT_EQ(seen.back().text, refusal) << c.pasted.toStdString();
  }
  // The file starts with one record, so this also shows that a refusal does not rewrite or cut an
  // existing list.
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru"));
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(Entries(), QStringList{"a.ru"});
}

TEST_F(AddTest, AStoreRefusalIsAnErrorAndNothingIsAdded) {
  folder.Write("sites.ini", Line("a.ru"));
  // The add must fail as a whole: if the record were written despite the refusal, the list would
  // name a site whose password was never stored.
  store.refuse = true;
  Open();
  dialogs.Then(D::Type("b.ru"))
      .Then(D::Type("admin"))
      .Then(D::Type("pw"))
      .Then(D::Key(Qt::Key_Return));
  Add();
  ASSERT_EQ(dialogs.Seen().size(), 4u);
  EXPECT_EQ(dialogs.Seen()[3].icon, QMessageBox::Critical);
  EXPECT_EQ(dialogs.Seen()[3].text, "The store is locked.");
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru"));
}

// A store whose writing waits as the keyring does, in a nested event loop: meanwhile the
// clock ticks and handles whatever the user clicked.
class WaitingStore : public MemoryPasswordStore {
 public:
  void StoreSitePassword(const Win1251Text& url, const Win1251Text& login,
                         const Win1251Text& password) override {
    // The hook is emptied before it is called, so it runs once, and a second store call made from
    // inside it would not enter it again. The entry is stored only after the hook returns.
    if (whileWaiting) std::exchange(whileWaiting, nullptr)();
    MemoryPasswordStore::StoreSitePassword(url, login, password);
  }
  // A run started meanwhile stops here, before it could reach the network.
  std::optional<Win1251Text> LookupSitePassword(const Win1251Text&, const Win1251Text&) override {
    throw PasswordStoreError("The store is locked");
  }
  // Called during the first write to the store; when empty, the store behaves at once like its
  // base.
  std::function<void()> whileWaiting;
};

TEST_F(WindowTest, NoCommandStartsWhileAnAddWaitsForTheStore) {
  struct Case {
    const char* command;
    std::function<void(MainWindow&)> click;  // queued, as a click that waits for the event loop
  };
  const auto queuedClick = [](const char* button) {
    return [button](MainWindow& window) {
      // Queued, so the click is not handled inside the hook itself but when the event loop next
      // runs, which is what the clock tick brings about.
      QMetaObject::invokeMethod(Child<QToolButton>(window, button), "click", Qt::QueuedConnection);
    };
  };
  const Case cases[] = {
      {"Download", queuedClick("downloadButton")},
      {"Add", queuedClick("addButton")},
      {"Delete", queuedClick("deleteButton")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    folder.Write("sites.ini", Line("a.ru") + Line("c.ru"));
    WaitingStore waiting;
    // Built by hand and not through Open, because this window has to use the waiting store in
    // place of the fixture's.
    form = std::make_unique<MainWindow>(WindowEnvironment{waiting, folder.Path(), {}});
    form->show();
    // Delete with nothing selected only refills the list, so without a selection its case would
    // pass without proving anything.
    ClickEntry(0);
    waiting.whileWaiting = [&] {
      c.click(*form);
      form->OnClockTick();
    };
    dialogs.Then(D::Type("b.ru"))
        .Then(D::Type("admin"))
        .Then(D::Type("pw"))
        .Then(D::Key(Qt::Key_Return));
    QTest::mouseClick(Child<QToolButton>(*form, "addButton"), Qt::LeftButton);

    const std::vector<SeenDialog> seen = dialogs.TakeSeen();
    // All four boxes belong to the first add. A second add would have opened another prompt, and a
    // delete its question.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().text, "Сайт b.ru добавлен");
    EXPECT_EQ(dialogs.Unanswered(), 0);
    EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru") + Line("c.ru") + Line("b.ru"));
    EXPECT_EQ(waiting.entries,
              (std::map<MemoryPasswordStore::Key, std::string>{{{"b.ru", "admin"}, "pw"}}));
    EXPECT_TRUE(Child<QPlainTextEdit>(*form, "log")->toPlainText().isEmpty()) << "no run";
    EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->text(), "Сайт: a.ru");
    // The commands are held off only for the wait; once the add is over, they must be usable
    // again.
    EXPECT_TRUE(Child<QToolButton>(*form, "downloadButton")->isEnabled());
    // The window uses the store by reference, and the store dies at the end of this pass, so the
    // window has to go first.
    form.reset();
  }
}

class DeleteTest : public WindowTest {
 protected:
  void Delete() { QTest::mouseClick(Child<QToolButton>(*form, "deleteButton"), Qt::LeftButton); }
};

TEST_F(DeleteTest, OkRemovesTheLineOfThatAccountAndItsPasswordOnly) {
  // b.ru with admin stands here twice, with another login of the same address between, to tell
  // "this account" from "this line" and from "this address".
  folder.Write("sites.ini",
               Line("a.ru") + Line("b.ru") + Line("c.ru") + Line("b.ru", "other") + Line("b.ru"));
  store.entries = {{{"a.ru", "admin"}, "1"}, {{"b.ru", "admin"}, "2"}, {{"b.ru", "other"}, "3"}};
  Open();
  ClickEntry(1);  // the first b.ru (admin)
  dialogs.Then(D::Key(Qt::Key_Return));
  Delete();

  ASSERT_EQ(dialogs.Seen().size(), 1u);
  const SeenDialog& question = dialogs.Seen()[0];
  EXPECT_EQ(question.title, "Подтверждение");
  EXPECT_EQ(question.icon, QMessageBox::Question);
  EXPECT_EQ(question.text, "Удалить b.ru (admin)?") << "named as the list shows it";
  EXPECT_EQ(question.defaultButton, "ОК");
  EXPECT_TRUE(question.buttons.contains("ОК") && question.buttons.contains("Отмена"));

  // Both admin lines of b.ru go, five records becoming three, and the other login stays.
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru") + Line("c.ru") + Line("b.ru", "other"));
  // With a single b.ru left there is nothing to tell apart, so it loses the login in brackets.
  EXPECT_EQ(Entries(), (QStringList{"a.ru", "b.ru", "c.ru"}));
  EXPECT_EQ(store.entries, (std::map<MemoryPasswordStore::Key, std::string>{
                               {{"a.ru", "admin"}, "1"}, {{"b.ru", "other"}, "3"}}));
  // The labels keep showing the deleted site.
  EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->text(), "Сайт: b.ru");
}

TEST_F(DeleteTest, CancelDeletesNothingButRefillsTheList) {
  for (const D::Answer& cancel : {D::Key(Qt::Key_Escape), D::Click("Отмена"), D::Close()}) {
    folder.Write("sites.ini", Line("a.ru") + Line("b.ru"));
    Open();
    ClickEntry(0);
    folder.Write("sites.ini", Line("a.ru") + Line("b.ru") + Line("c.ru"));  // changed meanwhile
    dialogs.Then(cancel);
    Delete();
    ASSERT_EQ(dialogs.TakeSeen().size(), 1u);
    EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru") + Line("b.ru") + Line("c.ru"));
    // c.ru was not in the list when the window opened, so seeing it proves that the file was read
    // again even though the question was declined.
    EXPECT_EQ(Entries(), (QStringList{"a.ru", "b.ru", "c.ru"}));
    EXPECT_TRUE(Child<QListWidget>(*form, "siteList")->selectedItems().isEmpty());
  }
}

TEST_F(DeleteTest, WithNothingSelectedOnlyRefillsTheList) {
  folder.Write("sites.ini", Line("a.ru"));
  Open();
  folder.Write("sites.ini", Line("a.ru") + Line("b.ru"));
  Delete();
  EXPECT_EQ(dialogs.Seen().size(), 0u);
  EXPECT_EQ(Entries(), (QStringList{"a.ru", "b.ru"}));
  // Nothing is deleted, so the list is not written and no backup is made.
  EXPECT_FALSE(folder.Has("sites.bak"));
}

class SelectTest : public WindowTest {};

TEST_F(SelectTest, ShowsItsOwnLineWithThePasswordMasked) {
  // The middle record is padded by hand because it needs a password in the file itself, which Line
  // leaves blank. It is second in the file but first in the sorted list, so an entry's row is not
  // its line number.
  folder.Write("sites.ini", Line("b.ru", "first") + PadField("a.ru", 80) + PadField("root", 40) +
                                PadField("plain", 40) + "\r\n" + Line("b.ru", "second"));
  Open();
  ClickEntry(0);
  EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->text(), "Сайт: a.ru");
  EXPECT_EQ(Child<QLabel>(*form, "siteLoginLabel")->text(), "Логин: root");
  // The store is empty here, so the mask comes from the record's own field. It is eight stars for
  // "plain" and for the two-letter password of the next test, so it does not give away the length.
  EXPECT_EQ(Child<QLabel>(*form, "sitePasswordLabel")->text(), "Пароль: ********");
  // The arrow keys choose as the mouse does.
  Child<QListWidget>(*form, "siteList")->setFocus();
  QTest::keyClick(Child<QListWidget>(*form, "siteList"), Qt::Key_Down);
  EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->text(), "Сайт: b.ru");
  EXPECT_EQ(Child<QLabel>(*form, "siteLoginLabel")->text(), "Логин: first");
  EXPECT_EQ(dialogs.Seen().size(), 0u);
  // What the list holds is shown as it is, whatever it looks like.
  for (const char* label : {"siteAddressLabel", "siteLoginLabel", "sitePasswordLabel"}) {
    EXPECT_EQ(Child<QLabel>(*form, label)->textFormat(), Qt::PlainText) << label;
  }
}

TEST_F(SelectTest, EachAccountOfAnAddressShowsItsOwnLoginAndWhetherItHasAPassword) {
  folder.Write("sites.ini", Line("b.ru", "first") + Line("b.ru", "second"));
  // Only the second login has a password, so a lookup by address alone would show the mask for
  // both.
  store.entries[{"b.ru", "second"}] = "pw";
  Open();
  const struct {
    int entry;
    QString login;
    QString password;
  } cases[] = {{0, "Логин: first", "Пароль: нет"}, {1, "Логин: second", "Пароль: ********"}};
  for (const auto& c : cases) {
    ClickEntry(c.entry);
    EXPECT_EQ(Child<QLabel>(*form, "siteLoginLabel")->text(), c.login);
    EXPECT_EQ(Child<QLabel>(*form, "sitePasswordLabel")->text(), c.password);
  }
  store.refuse = true;
  // Selecting only looks a password up, and a refusal at that point must not interrupt the user
  // with a box.
  ClickEntry(0);
  EXPECT_EQ(dialogs.Seen().size(), 0u) << "a locked store is no error on a mere selection";
}

TEST_F(SelectTest, ALineGoneFromTheFileShowsEmptyFields) {
  folder.Write("sites.ini", Line("a.ru") + Line("b.ru"));
  Open();
  folder.Write("sites.ini", Line("a.ru"));
  // The list still shows b.ru, because it was filled before the file changed. The click reads the
  // file again, finds no such record and blanks the fields.
  ClickEntry(1);
  EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->text(), "Сайт: ");
  EXPECT_EQ(Child<QLabel>(*form, "siteLoginLabel")->text(), "Логин: ");
  EXPECT_EQ(Child<QLabel>(*form, "sitePasswordLabel")->text(), "Пароль: нет");
}

TEST_F(SelectTest, AListFileRemovedMeanwhileIsAnErrorAndTheLabelsStay) {
  folder.Write("sites.ini", Line("a.ru"));
  Open();
  std::remove(folder.File("sites.ini").c_str());
  ClickEntry(0);
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].text, "File not found.");
  EXPECT_EQ(dialogs.Seen()[0].title, BaseTitleText());
  // This is the text from before any selection, not the empty "Сайт: " of a missing record: a file
  // that cannot be read leaves the labels untouched.
  EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->text(), "Сайта: нет");
}

}  // namespace
}  // namespace keepstow::testing
