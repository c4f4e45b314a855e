/*
 * Exercises the main window through its real widgets: start-up texts and geometry, the clock, the
 * log, command locking, splitter dragging, footer links and closing. Tests that need sites write
 * sites.ini before Open, which builds the window, shows it and waits for the status read to end.
 * After that they click, resize or call the window's own methods, then look controls up by object
 * name and compare what they show. Text passed to the window as bytes is Windows-1251, while text
 * read back from widgets is Unicode. No test here starts a run; its effect on the commands is
 * imitated with SetCommandsEnabled.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>
#include <filesystem>
#include <vector>

#include "app/common/program_values.h"
#include "app/window/footer_links.h"
#include "app/window/tool_strip.h"
#include "sitelist/site_record.h"
#include "support/site_list_lines.h"
#include "window_fixture.h"

namespace keepstow::testing {
namespace {

// The bytes go into the list as given, so a Cyrillic address has to be passed in Windows-1251.
std::string Line(const std::string& url, const std::string& login = "admin") {
  return SiteLine(url, login, "");
}

TEST_F(WindowTest, OpensWithTheDesignTextsAndTheSitesSortedWithoutRegardToCase) {
  // The file order is deliberately not the expected one, and A.ru and a.ru differ only in case, so
  // a plain byte sort, which puts a.ru after A.ru but b.ru too, is told apart mainly by the
  // entries around them.
  folder.Write("sites.ini", Line("b.ru") + Line("A.ru") + Line("c.ru") + Line("a.ru") +
                                Line("\xF1\xE0\xE9\xF2.\xF0\xF4"));  // сайт.рф
  Open();

  EXPECT_EQ(form->windowTitle(), BaseTitleText());
  EXPECT_EQ(ApplicationTitle(), BaseTitleText());
  EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->text(), "Сайта: нет");
  EXPECT_EQ(Child<QLabel>(*form, "siteLoginLabel")->text(), "Логин: нет");
  EXPECT_EQ(Child<QLabel>(*form, "sitePasswordLabel")->text(), "Пароль: нет");
  // The timer is already running, but its first tick comes a second after it starts, so the label
  // still holds its design text.
  EXPECT_EQ(Child<QLabel>(*form, "clockLabel")->text(), "12:00:00");
  EXPECT_TRUE(Child<QPlainTextEdit>(*form, "log")->toPlainText().isEmpty());
  EXPECT_EQ(Entries(), (QStringList{"A.ru", "a.ru", "b.ru", "c.ru", "сайт.рф"}));
  EXPECT_TRUE(Child<QListWidget>(*form, "siteList")->selectedItems().isEmpty());
  EXPECT_TRUE(Child<QTimer>(*form, "clock")->isActive());
  EXPECT_EQ(Child<QTimer>(*form, "clock")->interval(), 1000);
  EXPECT_EQ(dialogs.Seen().size(), 0u);
}

TEST_F(WindowTest, ControlsCarryTheirNamesTextsAndPlaces) {
  Open();
  const char* names[] = {"siteGroup",      "siteTools",         "siteDetails",  "siteList",
                         "splitter",       "runPanel",          "addButton",    "siteAddressLabel",
                         "siteLoginLabel", "sitePasswordLabel", "log",          "runTools",
                         "downloadButton", "statusStrip",       "deleteButton", "footer",
                         "copyrightLink",  "aboutLink",         "contactsLink", "forumLink",
                         "clock",          "clockLabel",        "progressLabel"};
  // Other tests find their controls by these names, so a renamed control is reported here by name.
  for (const char* name : names) EXPECT_NE(form->findChild<QObject*>(name), nullptr) << name;

  EXPECT_EQ(Child<QGroupBox>(*form, "siteGroup")->title(), "  Список сайтов  ");
  EXPECT_EQ(Child<QToolButton>(*form, "addButton")->text(), "Добавить");
  EXPECT_EQ(Child<QToolButton>(*form, "deleteButton")->text(), "Удалить");
  EXPECT_EQ(Child<QToolButton>(*form, "downloadButton")->text(), "Скачать бэкапы за сегодня");
  EXPECT_EQ(Child<QLabel>(*form, "aboutLink")->text(), "О программе");
  EXPECT_EQ(Child<QLabel>(*form, "contactsLink")->text(), "Контакты");
  EXPECT_EQ(Child<QLabel>(*form, "forumLink")->text(), "Форум");
  EXPECT_EQ(Child<QToolButton>(*form, "addButton")->geometry(), QRect(0, 2, 97, 22));
  EXPECT_EQ(Child<QToolButton>(*form, "deleteButton")->geometry(), QRect(97, 2, 88, 22));
  EXPECT_EQ(Child<QToolButton>(*form, "downloadButton")->geometry(), QRect(0, 2, 185, 22));
  EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->geometry(), QRect(8, 8, 209, 17));
  EXPECT_EQ(Child<QLabel>(*form, "clockLabel")->pos(), QPoint(320, 4));
  EXPECT_EQ(Child<QGroupBox>(*form, "siteGroup")->width(), 233);
  EXPECT_EQ(Child<QGroupBox>(*form, "siteGroup")->height(), 523);
  // Places inside the window's 4-pixel border, as the splitter lays them out.
  EXPECT_EQ(Child<QSplitter>(*form, "splitter")->geometry(), QRect(4, 4, 610, 523));
  // The parts add up: the group's 233 pixels and a 5-pixel handle put the panel at 238, and 238 +
  // 372 = 610 fills the splitter.
  EXPECT_EQ(Child<QWidget>(*form, "runPanel")->geometry(), QRect(238, 0, 372, 523));
  EXPECT_EQ(Child<QWidget>(*form, "runTools")->geometry(), QRect(4, 4, 364, 29));
  EXPECT_EQ(Child<QFrame>(*form, "footer")->height(), 49);
  EXPECT_EQ(Child<QLabel>(*form, "clockLabel")->palette().color(QPalette::WindowText),
            QColor(0, 128, 0));
  EXPECT_EQ(Child<QLabel>(*form, "copyrightLink")->palette().color(QPalette::WindowText),
            QColor(0, 0, 128));
  EXPECT_TRUE(Child<QLabel>(*form, "copyrightLink")->font().bold());
  EXPECT_TRUE(Child<QLabel>(*form, "forumLink")->font().underline());
  EXPECT_EQ(Child<QLabel>(*form, "clockLabel")->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(Child<QLabel>(*form, "contactsLink")->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(Child<QLabel>(*form, "clockLabel")->toolTip(),
            "Пока часики тикают - программа не зависла :-)");
  EXPECT_TRUE(Child<QPlainTextEdit>(*form, "log")->isReadOnly());
  EXPECT_EQ(Child<QToolButton>(*form, "addButton")->focusPolicy(), Qt::NoFocus);
  // Only the list and the log take the focus, in that order, the list first.
  QList<QWidget*> focusable;
  // The focus chain is a ring, so the walk starts after the list and stops on returning to it.
  // Hidden widgets and those Tab cannot reach are dropped, which must leave the log alone.
  for (QWidget* w = Child<QListWidget>(*form, "siteList")->nextInFocusChain();
       w != Child<QListWidget>(*form, "siteList"); w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(form.get())) focusable << w;
  }
  EXPECT_EQ(focusable, QList<QWidget*>{Child<QPlainTextEdit>(*form, "log")});
  EXPECT_EQ(form->focusWidget(),
            Child<QListWidget>(*form, "siteList"));  // takes the focus on activation
}

TEST_F(WindowTest, IconHasAPictureDrawnForEverySizeDesktopsAskFor) {
  Open();
  QStringList offered;
  // These are the sizes of the pictures the icon holds, so a size that would only be scaled from
  // another does not appear.
  for (const QSize& size : form->windowIcon().availableSizes()) {
    offered << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
  }
  EXPECT_EQ(offered,
            (QStringList{"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}));
}

TEST_F(WindowTest, KeepsTheGroupWidthWhenTheWindowIsResized) {
  Open();
  // The splitter must give all the extra width to the run panel: 372 + 100 = 472. Events are then
  // processed so that the layout has settled before measuring.
  form->resize(form->width() + 100, form->height() + 50);
  QApplication::processEvents();
  EXPECT_EQ(Child<QGroupBox>(*form, "siteGroup")->width(), 233);
  EXPECT_EQ(Child<QWidget>(*form, "runPanel")->width(), 472);
  EXPECT_EQ(Child<QLabel>(*form, "clockLabel")->pos(), QPoint(320, 4));
}

TEST_F(WindowTest, ANotReadableListIsShownInTheErrorBoxAndTheWindowOpensAnyway) {
  // Reading process memory at offset 0 fails, as a broken disk would.
  std::filesystem::create_symlink("/proc/self/mem", folder.File("sites.ini"));
  Open();
  // Fatal on a mismatch, because the checks below index the first dialog.
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(dialogs.Seen()[0].title, BaseTitleText());
  EXPECT_FALSE(dialogs.Seen()[0].text.isEmpty());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), BaseTitleText());
  EXPECT_EQ(Child<QListWidget>(*form, "siteList")->count(), 0);
}

TEST_F(WindowTest, ClockShowsTheTimeOnEachTick) {
  Open();
  // The second may change during the tick, so the time is taken on both sides of it and either
  // reading is accepted.
  const QString before = LongTimeText();
  form->OnClockTick();
  const QString after = LongTimeText();
  const QString shown = Child<QLabel>(*form, "clockLabel")->text();
  EXPECT_TRUE(shown == before || shown == after) << shown.toStdString();
  // The label must follow its text's width, or a wider time would be cut off.
  EXPECT_EQ(Child<QLabel>(*form, "clockLabel")->width(),
            Child<QLabel>(*form, "clockLabel")->sizeHint().width());
}

TEST_F(WindowTest, LogAddsLinesEmptyOnesIncludedAndClears) {
  Open();
  form->AppendLog("");
  form->AppendLog("first");
  form->AppendLog("");
  form->AppendLog("\xCA\xEE\xED\xE5\xF6");  // Конец
  // The leading empty string shows that an empty line added to an empty log still counts as a
  // line.
  EXPECT_EQ(LogLines(), (QStringList{"", "first", "", "Конец"}));
  form->ClearLog();
  EXPECT_TRUE(Child<QPlainTextEdit>(*form, "log")->toPlainText().isEmpty());
  form->AppendLog("again");
  // The first line after clearing must not be preceded by a blank one.
  EXPECT_EQ(LogLines(), QStringList{"again"});
}

TEST_F(WindowTest, CommandsAndTitleDuringARun) {
  folder.Write("sites.ini", Line("a.ru") + Line("b.ru"));
  Open();
  EXPECT_EQ(Child<QListWidget>(*form, "siteList")->count(), 2);
  // The list is given the focus first so that the check below can show that disabling takes it
  // away.
  Child<QListWidget>(*form, "siteList")->setFocus();
  form->SetCommandsEnabled(false);
  for (const char* name : {"downloadButton", "addButton", "deleteButton", "siteList"})
    EXPECT_FALSE(Child<QWidget>(*form, name)->isEnabled()) << name;
  EXPECT_FALSE(Child<QListWidget>(*form, "siteList")->hasFocus());
  EXPECT_TRUE(Child<QWidget>(*form, "siteDetails")->isEnabled());
  // The links, the log and the clock stay live.
  EXPECT_TRUE(Child<QLabel>(*form, "copyrightLink")->isEnabled());
  EXPECT_TRUE(Child<QPlainTextEdit>(*form, "log")->isEnabled());
  // One call must change both the window's own title and the application-wide one.
  form->SetTitle("1 \xE8\xE7 2 - x");
  EXPECT_EQ(form->windowTitle(), "1 из 2 - x");
  EXPECT_EQ(ApplicationTitle(), "1 из 2 - x");
  form->SetCommandsEnabled(true);
  for (const char* name : {"downloadButton", "addButton", "deleteButton", "siteList"})
    EXPECT_TRUE(Child<QWidget>(*form, name)->isEnabled()) << name;
}

// A command that does nothing during a run must not look as if it would.
TEST_F(WindowTest, TheSiteCommandsGreyDuringARunAndTheDetailsDrawTheSame) {
  folder.Write("sites.ini", Line("a.ru") + Line("b.ru"));
  Open();
  // Selecting a site puts real values in the details, so their pictures are compared with text
  // that matters.
  ClickEntry(0);
  // The click left the focus on the list. Moving it away first keeps a lost focus mark from being
  // what changes the list's picture when the commands are disabled.
  form->setFocus();
  const char* const greying[] = {"downloadButton", "addButton", "deleteButton", "siteList"};
  std::vector<QImage> enabled;
  for (const char* name : greying) enabled.push_back(Child<QWidget>(*form, name)->grab().toImage());
  const QImage details = Child<QWidget>(*form, "siteDetails")->grab().toImage();
  form->SetCommandsEnabled(false);
  // The pictures are compared pixel by pixel, so a control that is disabled but drawn as before
  // fails.
  for (std::size_t i = 0; i < enabled.size(); ++i)
    EXPECT_FALSE(Child<QWidget>(*form, greying[i])->grab().toImage() == enabled[i]) << greying[i];
  EXPECT_TRUE(Child<QWidget>(*form, "siteDetails")->grab().toImage() == details);
}

TEST_F(WindowTest, SplitterCollapsesTheGroupAtThirtyPixelsOrLess) {
  Open();
  // Handle 1 lies between the two panes; Qt keeps handle 0 hidden.
  QSplitterHandle* handle = Child<QSplitter>(*form, "splitter")->handle(1);
  // Drags the handle until the group would be groupWidth wide and returns the width it really
  // gets. The handle is held at its middle, so that offset is added to the target: with a 5-pixel
  // handle, 100 means releasing at x = 102 in the splitter.
  const auto dragTo = [&](int groupWidth) {
    const int grab = handle->width() / 2;
    const QPoint start(grab, 10);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // Mouse positions are relative to the handle, which moves from one drag to the next, so the
    // target is mapped through global coordinates each time.
    const QPoint end = handle->mapFromGlobal(
        Child<QSplitter>(*form, "splitter")->mapToGlobal(QPoint(groupWidth + grab, 10)));
    // Built by hand so that it carries the pressed left button; a splitter handle ignores moves
    // without it.
    QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
    return Child<QSplitter>(*form, "splitter")->sizes().at(0);
  };
  // The limit is inclusive: 31 is kept and 30 collapses to 0. The drag to 150 starts from the
  // collapsed state, so it also shows that the group can be pulled open again.
  EXPECT_EQ(dragTo(100), 100);
  EXPECT_EQ(dragTo(31), 31);
  EXPECT_EQ(dragTo(30), 0);
  EXPECT_EQ(dragTo(150), 150);
  EXPECT_EQ(dragTo(12), 0);
  // Nor can the right side be squeezed below thirty pixels.
  dragTo(Child<QSplitter>(*form, "splitter")->width());
  EXPECT_EQ(Child<QWidget>(*form, "runPanel")->width(), 30);

  form->SetCommandsEnabled(false);
  EXPECT_FALSE(handle->isEnabled());
}

// Records the pages the links ask the desktop to open.
class LinkRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Qt calls this by its name through the meta-object system, so it must remain a slot with this
  // spelling and a single QUrl parameter.
  void Open(const QUrl& url) { opened << url; }
};

TEST_F(WindowTest, FooterLinksOpenTheirPages) {
  LinkRecorder recorder;
  // Installed before any click, so that https pages reach the recorder instead of a real browser.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
  Open();
  for (QLabel* link : {Child<QLabel>(*form, "copyrightLink"), Child<QLabel>(*form, "aboutLink"),
                       Child<QLabel>(*form, "contactsLink"), Child<QLabel>(*form, "forumLink")}) {
    QTest::mouseClick(link, Qt::LeftButton);
  }
  // The handler refers to a local object and is registered for the whole process, so it has to be
  // removed before the recorder is destroyed.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl(kHomePageAddress), QUrl(kProgramPageAddress),
                                          QUrl(kContactsPageAddress), QUrl(kForumAddress)}));
}

TEST_F(WindowTest, ClosingWithNoRunClosesAtOnce) {
  folder.Write("sites.ini", Line("a.ru"));
  Open();
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  // Opening and closing without edits must leave the list file byte for byte as it was.
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru"));
}

// At the design size every text shows whole in its control, and the footer links do not run
// into one another.
TEST_F(WindowTest, EveryTextFitsItsControlAtTheDesignSize) {
  Open();
  // Sets the client size outright, since opening on a small screen could have shrunk the window.
  form->resize(618, 531);
  QApplication::processEvents();
  for (QToolButton* button :
       {Child<QToolButton>(*form, "addButton"), Child<QToolButton>(*form, "downloadButton"),
        Child<QToolButton>(*form, "deleteButton")}) {
    EXPECT_LE(button->sizeHint().width(), button->width()) << button->objectName().toStdString();
  }
  for (QLabel* label :
       {Child<QLabel>(*form, "siteAddressLabel"), Child<QLabel>(*form, "siteLoginLabel"),
        Child<QLabel>(*form, "sitePasswordLabel")}) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
        << label->objectName().toStdString();
  }
  const QLabel* clock = Child<QLabel>(*form, "clockLabel");
  // Measures a fixed time, not the current text, so the result does not depend on when the test
  // runs.
  EXPECT_LE(clock->x() + clock->fontMetrics().horizontalAdvance(QStringLiteral("12:00:00")),
            Child<QWidget>(*form, "statusStrip")->width());
  const std::vector<QLabel*> links = {
      Child<QLabel>(*form, "copyrightLink"), Child<QLabel>(*form, "aboutLink"),
      Child<QLabel>(*form, "contactsLink"), Child<QLabel>(*form, "forumLink")};
  for (std::size_t i = 0; i + 1 < links.size(); ++i) {
    // Uses the end of the drawn text, not the label's edge, so text overflowing its label into the
    // next link is caught. At least 4 pixels must remain between neighbours.
    const int end = links[i]->x() + links[i]->fontMetrics().horizontalAdvance(links[i]->text());
    EXPECT_GE(links[i + 1]->x() - end, 4) << links[i]->objectName().toStdString();
  }
  EXPECT_LE(links.back()->geometry().right(), Child<QFrame>(*form, "footer")->width());
}

}  // namespace
}  // namespace keepstow::testing

#include "window_test.moc"
