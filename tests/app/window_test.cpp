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
#include "window_fixture.h"

namespace keepstow::testing {
namespace {

std::string Line(const std::string& url, const std::string& login = "admin") {
  return PadField(url, 80) + PadField(login, 40) + std::string(40, ' ') + "\r\n";
}

TEST_F(WindowTest, OpensWithTheDesignTextsAndTheSitesSortedWithoutRegardToCase) {
  folder.Write("sites.ini", Line("b.ru") + Line("A.ru") + Line("c.ru") + Line("a.ru") +
                                Line("\xF1\xE0\xE9\xF2.\xF0\xF4"));  // сайт.рф
  Open();

  EXPECT_EQ(form->windowTitle(), BaseTitleText());
  EXPECT_EQ(ApplicationTitle(), BaseTitleText());
  EXPECT_EQ(form->SiteURLLabel->text(), "Сайта: нет");
  EXPECT_EQ(form->SiteLoginLabel->text(), "Логин: нет");
  EXPECT_EQ(form->SitePasswordLabel->text(), "Пароль: нет");
  EXPECT_EQ(form->TimeLabel->text(), "12:00:00");
  EXPECT_TRUE(form->StatusMemo->toPlainText().isEmpty());
  EXPECT_EQ(Entries(), (QStringList{"A.ru", "a.ru", "b.ru", "c.ru", "сайт.рф"}));
  EXPECT_TRUE(form->SitesListBox->selectedItems().isEmpty());
  EXPECT_TRUE(form->Timer->isActive());
  EXPECT_EQ(form->Timer->interval(), 1000);
  EXPECT_EQ(dialogs.Seen().size(), 0u);
}

TEST_F(WindowTest, ControlsCarryTheirNamesTextsAndPlaces) {
  Open();
  const char* names[] = {
      "GroupBox1",  "ToolBar1",     "Panel1",       "SitesListBox",   "Splitter1",
      "Panel2",     "SpeedButton1", "SiteURLLabel", "SiteLoginLabel", "SitePasswordLabel",
      "StatusMemo", "ToolBar2",     "SpeedButton2", "Panel3",         "SpeedButton3",
      "Panel4",     "Label1",       "Label2",       "Label3",         "Label4",
      "Timer",      "TimeLabel"};
  for (const char* name : names) EXPECT_NE(form->findChild<QObject*>(name), nullptr) << name;

  EXPECT_EQ(form->GroupBox1->title(), "  Список сайтов  ");
  EXPECT_EQ(form->SpeedButton1->text(), "Добавить");
  EXPECT_EQ(form->SpeedButton3->text(), "Удалить");
  EXPECT_EQ(form->SpeedButton2->text(), "Скачать бэкапы за сегодня");
  EXPECT_EQ(form->Label2->text(), "О программе");
  EXPECT_EQ(form->Label3->text(), "Контакты");
  EXPECT_EQ(form->Label4->text(), "Форум");
  EXPECT_EQ(form->SpeedButton1->geometry(), QRect(0, 2, 97, 22));
  EXPECT_EQ(form->SpeedButton3->geometry(), QRect(97, 2, 88, 22));
  EXPECT_EQ(form->SpeedButton2->geometry(), QRect(0, 2, 185, 22));
  EXPECT_EQ(form->SiteURLLabel->geometry(), QRect(8, 8, 209, 17));
  EXPECT_EQ(form->TimeLabel->pos(), QPoint(320, 4));
  EXPECT_EQ(form->GroupBox1->width(), 233);
  EXPECT_EQ(form->GroupBox1->height(), 523);
  // Places inside the window's 4-pixel border, as the splitter lays them out.
  EXPECT_EQ(form->Splitter1->geometry(), QRect(4, 4, 610, 523));
  EXPECT_EQ(form->Panel2->geometry(), QRect(238, 0, 372, 523));
  EXPECT_EQ(form->ToolBar2->geometry(), QRect(4, 4, 364, 29));
  EXPECT_EQ(form->Panel4->height(), 49);
  EXPECT_EQ(form->TimeLabel->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_TRUE(form->Label1->font().bold());
  EXPECT_TRUE(form->Label4->font().underline());
  EXPECT_EQ(form->TimeLabel->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(form->Label3->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form->TimeLabel->toolTip(), "Пока часики тикают - программа не зависла :-)");
  EXPECT_TRUE(form->StatusMemo->isReadOnly());
  EXPECT_EQ(form->SpeedButton1->focusPolicy(), Qt::NoFocus);
  // Only the list and the log take the focus, in that order, the list first.
  QList<QWidget*> focusable;
  for (QWidget* w = form->SitesListBox->nextInFocusChain(); w != form->SitesListBox;
       w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(form.get())) focusable << w;
  }
  EXPECT_EQ(focusable, QList<QWidget*>{form->StatusMemo});
  EXPECT_EQ(form->focusWidget(), form->SitesListBox);  // takes the focus on activation
}

TEST_F(WindowTest, IconHasAPictureDrawnForEverySizeDesktopsAskFor) {
  Open();
  QStringList offered;
  for (const QSize& size : form->windowIcon().availableSizes()) {
    offered << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
  }
  EXPECT_EQ(offered,
            (QStringList{"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}));
}

TEST_F(WindowTest, KeepsTheGroupWidthWhenTheWindowIsResized) {
  Open();
  form->resize(form->width() + 100, form->height() + 50);
  QApplication::processEvents();
  EXPECT_EQ(form->GroupBox1->width(), 233);
  EXPECT_EQ(form->Panel2->width(), 472);
  EXPECT_EQ(form->TimeLabel->pos(), QPoint(320, 4));
}

TEST_F(WindowTest, ANotReadableListIsShownInTheErrorBoxAndTheWindowOpensAnyway) {
  // Reading process memory at offset 0 fails, as a broken disk would.
  std::filesystem::create_symlink("/proc/self/mem", folder.File("sites.ini"));
  Open();
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(dialogs.Seen()[0].title, BaseTitleText());
  EXPECT_FALSE(dialogs.Seen()[0].text.isEmpty());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), BaseTitleText());
  EXPECT_EQ(form->SitesListBox->count(), 0);
}

TEST_F(WindowTest, ClockShowsTheTimeOnEachTick) {
  Open();
  const QString before = LongTimeText();
  form->TimerTimer();
  const QString after = LongTimeText();
  const QString shown = form->TimeLabel->text();
  EXPECT_TRUE(shown == before || shown == after) << shown.toStdString();
  EXPECT_EQ(form->TimeLabel->width(), form->TimeLabel->sizeHint().width());
}

TEST_F(WindowTest, LogAddsLinesEmptyOnesIncludedAndClears) {
  Open();
  form->AppendLog("");
  form->AppendLog("first");
  form->AppendLog("");
  form->AppendLog("\xCA\xEE\xED\xE5\xF6");  // Конец
  EXPECT_EQ(LogLines(), (QStringList{"", "first", "", "Конец"}));
  form->ClearLog();
  EXPECT_TRUE(form->StatusMemo->toPlainText().isEmpty());
  form->AppendLog("again");
  EXPECT_EQ(LogLines(), QStringList{"again"});
}

TEST_F(WindowTest, CommandsAndTitleFollowTheRunDisplay) {
  folder.Write("sites.ini", Line("a.ru") + Line("b.ru"));
  Open();
  EXPECT_EQ(form->ListedSiteCount(), 2);
  form->SitesListBox->setFocus();
  form->SetCommandsEnabled(false);
  EXPECT_FALSE(form->SpeedButton2->isEnabled());
  EXPECT_FALSE(form->GroupBox1->isEnabled());
  EXPECT_FALSE(form->SitesListBox->hasFocus());
  // The links, the log and the clock stay live.
  EXPECT_TRUE(form->Label1->isEnabled());
  EXPECT_TRUE(form->StatusMemo->isEnabled());
  form->SetTitle("1 \xE8\xE7 2 - x");
  EXPECT_EQ(form->windowTitle(), "1 из 2 - x");
  EXPECT_EQ(ApplicationTitle(), "1 из 2 - x");
  form->SetCommandsEnabled(true);
  EXPECT_TRUE(form->SpeedButton2->isEnabled());
  EXPECT_TRUE(form->GroupBox1->isEnabled());
}

TEST_F(WindowTest, TheSiteGroupDrawsTheSameDuringARunButTheDownloadButtonGreys) {
  folder.Write("sites.ini", Line("a.ru") + Line("b.ru"));
  Open();
  form->setFocus();
  const QImage groupEnabled = form->GroupBox1->grab().toImage();
  const QImage buttonEnabled = form->SpeedButton2->grab().toImage();
  form->SetCommandsEnabled(false);
  EXPECT_TRUE(form->GroupBox1->grab().toImage() == groupEnabled) << "no etched text in the group";
  EXPECT_FALSE(form->SpeedButton2->grab().toImage() == buttonEnabled);
}

TEST_F(WindowTest, PumpEventsHandlesWhatIsWaitingWithoutWaiting) {
  Open();
  bool handled = false;
  QTimer::singleShot(0, form.get(), [&handled] { handled = true; });
  form->PumpEvents();
  EXPECT_TRUE(handled);
}

TEST_F(WindowTest, SplitterCollapsesTheGroupAtThirtyPixelsOrLess) {
  Open();
  QSplitterHandle* handle = form->Splitter1->handle(1);
  const auto dragTo = [&](int groupWidth) {
    const int grab = handle->width() / 2;
    const QPoint start(grab, 10);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    const QPoint end =
        handle->mapFromGlobal(form->Splitter1->mapToGlobal(QPoint(groupWidth + grab, 10)));
    QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
    return form->Splitter1->sizes().at(0);
  };
  EXPECT_EQ(dragTo(100), 100);
  EXPECT_EQ(dragTo(31), 31);
  EXPECT_EQ(dragTo(30), 0);
  EXPECT_EQ(dragTo(150), 150);
  EXPECT_EQ(dragTo(12), 0);
  // Nor can the right side be squeezed below thirty pixels.
  dragTo(form->Splitter1->width());
  EXPECT_EQ(form->Panel2->width(), 30);

  form->SetCommandsEnabled(false);
  EXPECT_FALSE(handle->isEnabled());
}

// Records the pages the links ask the desktop to open.
class LinkRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened << url; }
};

TEST_F(WindowTest, FooterLinksOpenTheirPages) {
  LinkRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
  Open();
  for (QLabel* link : {form->Label1, form->Label2, form->Label3, form->Label4}) {
    QTest::mouseClick(link, Qt::LeftButton);
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl(kHomePageAddress), QUrl(kProgramPageAddress),
                                          QUrl(kContactsPageAddress), QUrl(kForumAddress)}));
}

TEST_F(WindowTest, ClosingWithNoRunClosesAtOnce) {
  folder.Write("sites.ini", Line("a.ru"));
  Open();
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(folder.Read("sites.ini"), Line("a.ru"));
}

// At the design size every text shows whole in its control, and the footer links do not run
// into one another.
TEST_F(WindowTest, EveryTextFitsItsControlAtTheDesignSize) {
  Open();
  form->resize(618, 531);
  QApplication::processEvents();
  for (QToolButton* button : {form->SpeedButton1, form->SpeedButton2, form->SpeedButton3}) {
    EXPECT_LE(button->sizeHint().width(), button->width()) << button->objectName().toStdString();
  }
  for (QLabel* label : {form->SiteURLLabel, form->SiteLoginLabel, form->SitePasswordLabel}) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
        << label->objectName().toStdString();
  }
  const QLabel* clock = form->TimeLabel;
  EXPECT_LE(clock->x() + clock->fontMetrics().horizontalAdvance(QStringLiteral("12:00:00")),
            form->Panel3->width());
  const std::vector<QLabel*> links = {form->Label1, form->Label2, form->Label3, form->Label4};
  for (std::size_t i = 0; i + 1 < links.size(); ++i) {
    const int end = links[i]->x() + links[i]->fontMetrics().horizontalAdvance(links[i]->text());
    EXPECT_GE(links[i + 1]->x() - end, 4) << links[i]->objectName().toStdString();
  }
  EXPECT_LE(links.back()->geometry().right(), form->Panel4->width());
}

}  // namespace
}  // namespace keepstow::testing

#include "window_test.moc"
