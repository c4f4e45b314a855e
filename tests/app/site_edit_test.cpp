// Edit and Check of the selected site.
#include <QDeadlineTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <filesystem>

#include "support/demo_panel_process.h"
#include "support/site_list_lines.h"
#include "window_fixture.h"

namespace keepstow::testing {
namespace {

using D = DialogDriver;

class EditTest : public WindowTest {
 protected:
  void Edit() { QTest::mouseClick(Child<QToolButton>(*form, "editButton"), Qt::LeftButton); }
};

TEST_F(EditTest, ChangesLoginAndPasswordMovingTheStoredEntryAndKeepingTheCopy) {
  const std::string before = WrittenRecord("a.ru", "admin") + WrittenRecord("b.ru", "admin");
  folder.Write("sites.ini", before);
  store.entries[{"a.ru", "admin"}] = "old";
  store.entries[{"b.ru", "admin"}] = "other";
  Open();
  ClickEntry(0);
  // The address is not asked for: the prompts are the login and the password, and the Return
  // closes the report.
  dialogs.Then(D::Type("bob")).Then(D::Type("new pw")).Then(D::Key(Qt::Key_Return));
  Edit();

  const std::vector<SeenDialog> seen = dialogs.TakeSeen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].title, "Изменение сайта a.ru");
  EXPECT_EQ(seen[0].text, "Введите логин");
  EXPECT_EQ(seen[1].echo, QLineEdit::Password);
  EXPECT_EQ(seen[2].text, "Сайт a.ru изменён");
  EXPECT_EQ(folder.Read("sites.ini"),
            WrittenRecord("a.ru", "bob") + WrittenRecord("b.ru", "admin"));
  EXPECT_EQ(folder.Read("sites.bak"), before);
  // The password moves with the login: nothing stays under the old key a.ru/admin, and b.ru, which
  // has the same login, is not touched.
  EXPECT_EQ(store.entries, (std::map<MemoryPasswordStore::Key, std::string>{
                               {{"a.ru", "bob"}, "new pw"}, {{"b.ru", "admin"}, "other"}}));
  EXPECT_EQ(Entries(), (QStringList{"a.ru", "b.ru"}));

  // The same address and login twice is refused; nothing changes.
  const std::string list = folder.Read("sites.ini");
  folder.Write("sites.ini", list + WrittenRecord("a.ru", "carol"));
  // The old window is dropped so that Open builds a new one over the list that now has two a.ru
  // accounts.
  form = nullptr;
  Open();
  // Sorted by login, entry 0 is a.ru (bob). Renaming it to carol would give two records with the
  // same address and login, which is also the key of the store.
  ClickEntry(0);
  dialogs.Then(D::Type("carol")).Then(D::Type("pw")).Then(D::Key(Qt::Key_Return));
  Edit();
  ASSERT_EQ(dialogs.Seen().size(), 3u);
  EXPECT_EQ(dialogs.Seen()[2].text, "Сайт a.ru с логином carol уже есть в списке");
  EXPECT_EQ(folder.Read("sites.ini"), list + WrittenRecord("a.ru", "carol"));
  // Still two passwords: the refusal comes before the store is changed as well as the list.
  EXPECT_EQ(store.entries.size(), 2u);
}

class CheckTest : public WindowTest {
 protected:
  // Opens a new window aimed at the panel's port, checks the first site and waits for the end. The
  // password must be in the store before the call.
  void CheckAgainst(const DemoPanelProcess& panel) {
    ASSERT_NE(panel.Port(), 0) << panel.FirstLine() << panel.Log();
    SessionSettings session;
    session.port = static_cast<std::uint16_t>(panel.Port());
    session.timeLimit = std::chrono::seconds(20);
    form = nullptr;
    Open(session);
    ClickEntry(0);
    QTest::mouseClick(Child<QToolButton>(*form, "checkButton"), Qt::LeftButton);
    // The click returns while the check is still going on, so the button can be seen switched off
    // before any events are processed.
    EXPECT_FALSE(Child<QToolButton>(*form, "downloadButton")->isEnabled()) << "off meanwhile";
    // Well above the session's 20 seconds, so a slow panel should end as a failed check in the log
    // and not as an expired wait here.
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    // The check needs the event loop to move on, so the wait processes events and does not sleep.
    while (form->LoginCheckUnderWay() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_FALSE(form->LoginCheckUnderWay());
    EXPECT_TRUE(Child<QToolButton>(*form, "downloadButton")->isEnabled());
  }

  // The log without its time stamps.
  QStringList LogTexts() const {
    QStringList texts;
    // The text begins three characters after the first colon followed by two spaces. Single colons
    // inside the stamp do not match, so "stamp:  Вход выполнен" gives "Вход выполнен".
    for (const QString& line : LogLines())
      texts << line.mid(line.indexOf(QStringLiteral(":  ")) + 3);
    return texts;
  }
};

TEST_F(CheckTest, SignsInToTheDemoPanelAndSaysWhetherTheLoginWorks) {
  DemoPanelProcess panel(KEEPSTOW_DEMO_PANEL_PATH, {"--user", "demo", "--pass", "right"});
  folder.Write("sites.ini", SiteLine("127.0.0.1", "demo", ""));
  // The panel accepts only "right" and serves both passes, so the stored password is the only
  // difference between them.
  for (const char* password : {"right", "wrong"}) {
    SCOPED_TRACE(password);
    store.entries[{"127.0.0.1", "demo"}] = password;
    CheckAgainst(panel);
    const QStringList log = LogTexts();
    ASSERT_GE(log.size(), 2) << log.join('|').toStdString();
    EXPECT_EQ(log.front(), "Проверка входа на сайт 127.0.0.1");
    if (std::string(password) == "right") {
      EXPECT_EQ(log.back(), "Вход выполнен") << log.join('|').toStdString();
    } else {
      // Only the beginning is compared: the log must name the site, while the reason after it is
      // left open.
      EXPECT_TRUE(log.back().startsWith("Ошибка: сайт 127.0.0.1: ")) << log.join('|').toStdString();
    }
    // Either result is told in the log alone; even a failed login opens no box.
    EXPECT_TRUE(dialogs.TakeSeen().empty());
  }
  // Nothing was downloaded.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    // Saved archives have names beginning with "backup_", so a successful sign-in that went on to
    // download would show up here.
    EXPECT_FALSE(entry.path().filename().string().starts_with("backup_")) << entry.path();
  }
}

}  // namespace
}  // namespace keepstow::testing
