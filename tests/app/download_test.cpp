/*
 * Drives the main window's Download and History commands against a scripted HTTP peer and checks
 * the log, title, dialogs, archives and recorded history that result. A test writes the site list,
 * queues the peer's replies in the order the run will ask for them, opens the window, queues
 * answers for the expected dialogs and then calls Download, which returns when the run is over.
 * Whatever must happen during the run is therefore arranged beforehand: in a dialog answer, a
 * timer, a slot on the title change, or a helper thread that posts to the window's thread. The
 * fixture's folder, peer, dialogs and recorded title steps are shared by these parts, so loops
 * over cases have to clear what the previous case left.
 */
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "app/common/program_values.h"
#include "app/common/progress_text.h"
#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "folder/folder_lock.h"
#include "history/history_reader.h"
#include "run/history_recorder.h"
#include "run/run_engine.h"
#include "shown_hint.h"
#include "sitelist/site_record.h"
#include "sitelist/win1251.h"
#include "status/site_status_text.h"
#include "support/panel_replies.h"
#include "support/scripted_peer.h"
#include "support/sha256_hex.h"
#include "support/site_list_lines.h"
#include "support/tar_bytes.h"
#include "window_fixture.h"

namespace keepstow::testing {
namespace {

using D = DialogDriver;

// Builds one record of sites.ini. The defaults matter to other checks: history is looked up under
// the login "admin", and an empty password has to be passed explicitly to make the program look
// for it elsewhere.
std::string Line(const std::string& url, const std::string& login = "admin",
                 const std::string& password = "pw") {
  return SiteLine(url, login, password);
}

// Works out the name from the local day at each call. A file already under this name makes the run
// skip the site, so tests use it both to prepare a skipped site and to find a fetched archive.
std::string TodaysArchive(const std::string& url) {
  return BackupFileName(url, DateStamp(LocalToday()));
}

// The peer speaks plain HTTP: each bare host's TLS try finds no TLS port, and the log says so.
QString PlainWarning(const QString& url) {
  return "Внимание: сайт " + url +
         " не ответил по HTTPS, пароль передан без шифрования. Чтобы разрешить это и не видеть "
         "предупреждения, запишите адрес сайта как http://" +
         url;
}

// The body is two bytes to match its Content-Length, and no cookie is set. The test of separate
// sessions relies on the missing cookie.
const std::string kSignedIn = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
// Must stay above kArchive, which is built from its size and bytes: objects at namespace scope in
// one file are initialised in the order they are written.
const std::string kArchiveBody = TarGzOf("site files");
const std::string kArchive =
    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kArchiveBody.size()) + "\r\n\r\n" +
    kArchiveBody;

// What the window showed while the run went on, seen at each change of the title.
struct TitleStep {
  // The title as the signal delivers it, so a run's steps can be compared with Progress() and, for
  // the last one, with BaseTitleText().
  QString title;
  bool downloadEnabled;
  bool groupEnabled;  // Add, Delete and the list all on; off means all off
  bool visible;
  // The progress label's text at the same moment. It shows whether the line of one site was
  // already cleared when the title moved on to the next.
  QString progress;
};

// Adds to the window fixture a peer to download from and a record of title changes. Tests that
// need a fresh peer for each case make their own and build the session by hand, since OpenOnPeer
// is tied to the fixture's.
class DownloadTest : public WindowTest {
 protected:
  void OpenOnPeer(std::function<QString()> clockText = {}) {
    SessionSettings session;
    session.port = peer.Port();
    session.timeLimit = std::chrono::seconds(20);
    Open(session, std::move(clockText));
    // Connected after Open, so titles set while the window is built are not recorded. The form is
    // both sender and context, which ends the connection with the window. The list of steps is not
    // emptied here.
    QObject::connect(form.get(), &QWidget::windowTitleChanged, form.get(),
                     [this](const QString& t) {
                       // The slot runs inside the title change itself, so it sees the buttons as
                       // they are at that moment. This is what lets a test prove that they were
                       // enabled before the title went back, not just some time later.
                       steps.push_back({t, Child<QToolButton>(*form, "downloadButton")->isEnabled(),
                                        SiteCommandsOn(), form->isVisible(),
                                        Child<QLabel>(*form, "progressLabel")->text()});
                     });
  }

  // Add, Delete and the list: all on, or all off (else the test fails).
  bool SiteCommandsOn() const {
    // Counts the enabled widgets: 3 gives true and 0 gives false. With 1 or 2 the expectation
    // fails the test but does not stop it, and the result is false.
    int on = 0;
    for (const char* name : {"addButton", "deleteButton", "siteList"})
      on += Child<QWidget>(*form, name)->isEnabled() ? 1 : 0;
    EXPECT_TRUE(on == 0 || on == 3) << on << " of the three on";
    return on == 3;
  }

  // Presses Download and waits for the run, which goes on its own thread, to end.
  void Download() {
    // Replies and dialog answers have to be queued before this click, or come from a slot or
    // another thread, because the caller is held here until the end. Tests where no run can start
    // use this method too.
    QTest::mouseClick(Child<QToolButton>(*form, "downloadButton"), Qt::LeftButton);
    WaitForRunEnd();
  }

  // The log without its time stamps.
  QStringList LogTexts() const {
    QStringList texts;
    for (const QString& line : LogLines()) {
      // Looks for a colon followed by two spaces, which the colons inside the time do not match.
      // In "9:05:07:  Подключено" the mark is at 7, so the text starts at 10. A line without the
      // mark, such as a blank one, is kept whole, so indexes match those of LogLines().
      const qsizetype mark = line.indexOf(QStringLiteral(":  "));
      texts << (mark < 0 ? line : line.mid(mark + 3));
    }
    return texts;
  }

  // Here n is the site's place in the whole list, not a count of sites fetched: with the second of
  // three skipped, the titles go from "1 из 3" straight to "3 из 3".
  QString Progress(int n, int of) const {
    return QStringLiteral("%1 из %2 - ").arg(n).arg(of) + BaseTitleText();
  }

  ScriptedPeer peer;
  // Filled in order by the slot set in OpenOnPeer. A site that is skipped adds no step, and the
  // return to the base title adds the last one.
  std::vector<TitleStep> steps;
};

TEST_F(DownloadTest, FetchesEverySiteNotSavedTodayThroughTheDownloadButton) {
  // The first site has no password in its line; the store's entry for the same host and login
  // supplies it. The middle site already has an archive of today and must be passed over without a
  // request.
  folder.Write("sites.ini",
               Line("127.0.0.1", "admin", "") + Line("skip.example") + Line("localhost"));
  folder.WriteArchive(TodaysArchive("skip.example"), "saved earlier");
  store.entries[{"127.0.0.1", "admin"}] = "pw";
  // Each fetched site takes two replies, one to the login and one to the archive request. That
  // makes four in all, and the request count at the end shows that skip.example used none.
  for (int site = 0; site < 2; ++site) {
    peer.Respond(kSignedIn);
    peer.Respond(kArchive);
  }
  OpenOnPeer();
  Download();

  EXPECT_EQ(dialogs.Seen().size(), 0u);
  EXPECT_EQ(LogTexts(), (QStringList{
                            "Скачивание резервных копий начато",
                            "",
                            "Подключение к сайту 127.0.0.1  (1 из 3)",
                            PlainWarning("127.0.0.1"),
                            "Подключено",
                            "Резервная копия получена",
                            "Резервная копия сохранена",
                            "",
                            "Уже есть резервная копия сайта skip.example  (2 из 3)",
                            "",
                            "Подключение к сайту localhost  (3 из 3)",
                            PlainWarning("localhost"),
                            "Подключено",
                            "Резервная копия получена",
                            "Резервная копия сохранена",
                            "",
                            "Скачивание резервных копий завершено",
                        }));
  // Fatal on a mismatch, because the lines below index the vector. The three steps are the first
  // site, the third site and the return to the base title.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].title, Progress(1, 3));
  EXPECT_EQ(steps[1].title, Progress(3, 3));
  EXPECT_EQ(steps[2].title, BaseTitleText());
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(steps[i].downloadEnabled);
    EXPECT_FALSE(steps[i].groupEnabled);
  }
  // Enabled again before the title went back.
  EXPECT_TRUE(steps[2].downloadEnabled && steps[2].groupEnabled);
  EXPECT_EQ(ApplicationTitle(), BaseTitleText());
  EXPECT_EQ(folder.Read(TodaysArchive("127.0.0.1")), kArchiveBody);
  EXPECT_EQ(folder.Read(TodaysArchive("localhost")), kArchiveBody);
  EXPECT_EQ(folder.Read(TodaysArchive("skip.example")), "saved earlier");
  ASSERT_EQ(peer.Requests().size(), 4u);
}

TEST_F(DownloadTest, EveryCommandWorksInAFolderNamedInAnyLanguage) {
  // The list file holds names in Windows-1251, while file names on disk and the window's texts are
  // compared in UTF-8. The same site therefore appears in this test in two encodings, and mixing
  // them up would make the run miss the saved archive.
  const std::string cyrillicSite = Win1251FromUtf8("сайт.рф").Bytes();
  for (const char* name : {"Бэкапы", "café 备份"}) {
    SCOPED_TRACE(name);
    const std::string sub = std::string(name) + "/";
    ::mkdir(folder.File(name).c_str(), 0700);
    folder.Write(sub + "sites.ini", Line(cyrillicSite) + Line("127.0.0.1"));
    folder.WriteArchive(sub + "backup_сайт.рф_" + DateStamp(LocalToday()) + ".tar.gz",
                        "saved earlier");
    peer.Respond(kSignedIn);
    peer.Respond(kArchive);
    SessionSettings session;
    session.port = peer.Port();
    session.timeLimit = std::chrono::seconds(20);
    // Built directly because the window must work in a subfolder of the fixture's folder. The new
    // window is constructed first, and the assignment then destroys the one from the previous
    // pass. Title steps are not recorded for it.
    form = std::make_unique<MainWindow>(WindowEnvironment{store, folder.File(sub), session});
    form->show();
    // The window lists the sites in another order than the file, where сайт.рф comes first. The
    // run follows the file, which is why the log below calls that site 1 of 2.
    EXPECT_EQ(Entries(), (QStringList{"127.0.0.1", "сайт.рф"}));

    Download();
    EXPECT_TRUE(LogTexts().contains("Уже есть резервная копия сайта сайт.рф  (1 из 2)"))
        << LogTexts().join('|').toStdString();
    EXPECT_EQ(folder.Read(sub + TodaysArchive("127.0.0.1")), kArchiveBody);

    // Three prompts take the address, login and password in that order, and the last answer closes
    // the box that reports the addition.
    dialogs.Then(D::Type("b.ru"))
        .Then(D::Type("admin"))
        .Then(D::Type("pw"))
        .Then(D::Key(Qt::Key_Return));
    QTest::mouseClick(Child<QToolButton>(*form, "addButton"), Qt::LeftButton);
    EXPECT_EQ(folder.Read(sub + "sites.ini"),
              Line(cyrillicSite) + Line("127.0.0.1") + WrittenRecord("b.ru", "admin"));
    ClickEntry(1);
    EXPECT_EQ(Child<QLabel>(*form, "siteLoginLabel")->text(), "Логин: admin");
    dialogs.Then(D::Key(Qt::Key_Return));
    QTest::mouseClick(Child<QToolButton>(*form, "deleteButton"), Qt::LeftButton);
    EXPECT_EQ(folder.Read(sub + "sites.ini"), Line(cyrillicSite) + Line("127.0.0.1"));
    // The backup holds the list as it was just before the deletion, with the removed record still
    // in it.
    EXPECT_EQ(folder.Read(sub + "sites.bak"),
              Line(cyrillicSite) + Line("127.0.0.1") + WrittenRecord("b.ru", "admin"));
    EXPECT_EQ(dialogs.TakeSeen().size(), 5u) << "three prompts, the news and the question";
  }
}

TEST_F(DownloadTest, TheRunGoesOnPastAFailedSiteAndShowsEveryFailureInOneBoxAtTheEnd) {
  // Given as the reply to the login, this ends the site at once, with no archive request after it.
  // A failing site thus takes one reply from the queue and a successful one takes two.
  const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    QString kind;
    QString box;   // the error box's text, or the top line of the box for several
    QString list;  // what the box for several lists, empty for one failure
    bool localhostSaved;
  };
  const Case cases[] = {
      {"the first of two fails",
       {notFound, kSignedIn, kArchive},
       "message",
       "HTTP/1.1 404 Not Found.",
       "",
       true},
      {"both fail",
       {notFound, notFound},
       "box",
       "Сайтов с ошибкой: 2",
       "127.0.0.1: HTTP/1.1 404 Not Found.\n\nlocalhost: HTTP/1.1 404 Not Found.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost"));
    // The first case saves this archive. Left in place, it would make the second case skip
    // localhost, and one failure would be reported instead of two.
    std::remove(folder.File(TodaysArchive("localhost")).c_str());
    ScriptedPeer panel;
    for (const std::string& reply : c.replies) panel.Respond(reply);
    SessionSettings session;
    session.port = panel.Port();
    Open(session);
    QString listed;
    QString copied;
    // The box has to be read while it is open. The box for a single failure has no "failedSites"
    // list, so findChild returns null and both strings stay empty, as that case expects. The final
    // line makes an answer and applies it at once to close either kind.
    dialogs.Then([&](QWidget* box) {
      if (auto* list = box->findChild<QPlainTextEdit*>(QStringLiteral("failedSites"))) {
        listed = list->toPlainText();
        QTest::mouseClick(Child<QPushButton>(*box, "copyButton"), Qt::LeftButton);
        copied = QGuiApplication::clipboard()->text();
      }
      D::Key(Qt::Key_Return)(box);
    });
    Download();

    ASSERT_EQ(dialogs.Seen().size(), 1u);
    EXPECT_EQ(dialogs.Unanswered(), 0);
    EXPECT_EQ(dialogs.Seen()[0].kind, c.kind);
    EXPECT_EQ(dialogs.Seen()[0].title, BaseTitleText());
    EXPECT_EQ(dialogs.Seen()[0].text, c.box);
    EXPECT_EQ(dialogs.Seen()[0].buttons,
              c.list.isEmpty() ? QStringList{"ОК"} : (QStringList{"Копировать", "ОК"}));
    // Every site's line ends as the one-failure box ends its message; the copy holds it all.
    EXPECT_EQ(listed, c.list);
    EXPECT_EQ(copied, c.list.isEmpty() ? QString() : c.box + "\n\n" + c.list);
    dialogs.TakeSeen();
    // Each failure is in the log at once, with its site; the run went through the list.
    EXPECT_TRUE(LogTexts().contains("Ошибка: сайт 127.0.0.1: HTTP/1.1 404 Not Found"));
    // A run with failures still ends as completed. The wording for a stopped run is kept for one
    // the user broke off.
    EXPECT_EQ(LogTexts().back(), "Скачивание резервных копий завершено");
    EXPECT_EQ(folder.Has(TodaysArchive("localhost")), c.localhostSaved);
    EXPECT_TRUE(Child<QToolButton>(*form, "downloadButton")->isEnabled());
    EXPECT_TRUE(SiteCommandsOn());
    EXPECT_EQ(form->windowTitle(), BaseTitleText());
    EXPECT_EQ(ApplicationTitle(), BaseTitleText());
  }
}

// Twenty-five failed sites on a small screen: the box stays within the screen's free height,
// its list scrolls, and its button can be reached.
TEST_F(DownloadTest, TheBoxForManyFailuresFitsTheScreen) {
  const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  std::string list;
  for (int site = 0; site < 25; ++site) {
    // The logins user0 to user24 make 25 separate entries on one host, and each takes one 404
    // reply from the peer.
    list += Line("127.0.0.1", "user" + std::to_string(site));
    peer.Respond(notFound);
  }
  folder.Write("sites.ini", list);
  OpenOnPeer();
  int available = 0;
  QRect place;
  QRect okPlace;
  int scrollRange = 0;
  // Sizes and positions are taken inside the answer because the box is no longer open when
  // Download returns. They are checked afterwards, in the test's own body.
  dialogs.Then([&](QWidget* box) {
    available = box->screen()->availableGeometry().height();
    place = box->frameGeometry();
    QWidget* ok = Child<QWidget>(*box, "okButton");
    // Maps the button's corner into the box's coordinates. The check at the end moves the box's
    // rectangle to the origin as well, so the two can be compared wherever the box stands on the
    // screen.
    okPlace = QRect(ok->mapTo(box, QPoint(0, 0)), ok->size());
    scrollRange = Child<QPlainTextEdit>(*box, "failedSites")->verticalScrollBar()->maximum();
    QTest::mouseClick(Child<QPushButton>(*box, "okButton"), Qt::LeftButton);
  });
  Download();

  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].text, "Сайтов с ошибкой: 25");
  EXPECT_EQ(dialogs.Unanswered(), 0) << "closed by its button";
  EXPECT_LE(place.height(), available);
  EXPECT_GT(scrollRange, 0) << "the list scrolls";
  EXPECT_TRUE(QRect(QPoint(0, 0), place.size()).contains(okPlace));
}

// The log shows a panel's status line as text; so must the box at the end of the run, which
// would otherwise show bold text and a live link inside the program's own box.
TEST_F(DownloadTest, APanelsStatusLineHoldingMarkupIsShownAsItIsInTheEndBox) {
  const std::string statusLine =
      "HTTP/1.1 403 <b>Session expired</b> <a href=\"http://evil.example/\">enter your password "
      "here</a>";
  folder.Write("sites.ini", Line("127.0.0.1"));
  // The line end is added here and not in the constant, so the same string can be compared with
  // the box, which appends a full stop, and with the log, which does not.
  peer.Respond(statusLine + "\r\nContent-Length: 0\r\n\r\n");
  OpenOnPeer();
  dialogs.Then(D::Key(Qt::Key_Return));
  Download();

  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].objectName, "ErrorBox");
  EXPECT_EQ(dialogs.Seen()[0].text, QString::fromStdString(statusLine) + ".");
  EXPECT_EQ(dialogs.Seen()[0].textFormat, Qt::PlainText);
  EXPECT_TRUE(LogTexts().contains("Ошибка: сайт 127.0.0.1: " + QString::fromStdString(statusLine)))
      << LogTexts().join('|').toStdString();
}

TEST_F(DownloadTest, EachSiteOfTheWindowsRunHasASessionOfItsOwn) {
  // Two accounts on one panel; the second login is refused and sets no cookie, so its archive
  // request must go out bare, on a connection of its own.
  folder.Write("sites.ini", Line("127.0.0.1", "alice") + Line("127.0.0.1", "bob", "wrong"));
  peer.Respond("HTTP/1.1 200 OK\r\nSet-Cookie: sid=alice; path=/\r\nContent-Length: 2\r\n\r\nok");
  peer.Respond(kArchive);
  peer.Respond(kSignedIn);
  peer.Respond(kArchive);
  OpenOnPeer();
  Download();
  const std::vector<ReceivedRequest> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // Requests are numbered in the order of arrival: 0 and 1 are alice's login and archive, 2 and 3
  // are bob's. The cookie must appear in 1 and be absent from 3, and bob's login must not reuse
  // the connection of alice's archive.
  EXPECT_NE(requests[1].bytes.find("Cookie: sid=alice"), std::string::npos);
  EXPECT_EQ(requests[3].bytes.find("Cookie:"), std::string::npos) << requests[3].bytes;
  EXPECT_NE(requests[2].connection, requests[1].connection);
  // Two accounts on one host cannot share a file name, so the login is part of this one.
  EXPECT_TRUE(folder.Has(BackupFileName("127.0.0.1", DateStamp(LocalToday()), "alice")));
}

// Closing during a run asks first. Yes stops the run and closes once it has stopped; the log,
// the history and the next start name the sites not saved. No lets the run go on.
TEST_F(DownloadTest, ClosingDuringARunAsksAndYesStopsItAndClosesOnceItHasStopped) {
  using namespace std::chrono_literals;
  folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost"));
  // The first archive stops half-way and the panel waits; the second site is never asked.
  const std::string body = TarGzOf(std::string(256 << 10, 'x'));
  peer.Respond(kSignedIn);
  // The header promises the full length but only half the body follows, so the client has reason
  // to go on waiting. The exchange then holds until Release, which this test calls only after the
  // run has ended.
  peer.Expect(Exchange()
                  .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body.substr(0, body.size() / 2))
                  .AwaitRelease());
  OpenOnPeer();
  dialogs.Then(D::Click("Да"));
  // The test's own thread is inside Download by the time the window must be closed, so another
  // thread watches for the second request, the one for the archive. The wait is bounded, so the
  // join below returns even if that request never comes.
  std::thread closer([&] {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (peer.Requests().size() < 2 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(5ms);
    }
    // Twice, as an impatient user would: the second press asks nothing more.
    for (int press = 0; press < 2; ++press) {
      // Widgets may be used only on the window's thread, so the close is queued to it instead of
      // being called from here.
      QMetaObject::invokeMethod(
          form.get(), [this] { form->close(); }, Qt::QueuedConnection);
    }
  });
  Download();
  // Joined before the first fatal assertion: leaving the test with the thread still joinable would
  // end the whole program.
  closer.join();
  // Comes after Download on purpose. The run has to stop while the panel is still silent, not
  // because the rest of the archive arrived.
  peer.Release();

  EXPECT_FALSE(form->isVisible());  // closed once the run had stopped
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  const SeenDialog& question = dialogs.Seen()[0];
  EXPECT_EQ(question.title, Progress(1, 2));  // the application title of that moment
  EXPECT_EQ(question.icon, QMessageBox::Question);
  EXPECT_EQ(question.text, "Идёт скачивание (сайт 1 из 2). Остановить и закрыть?");
  EXPECT_EQ(question.buttons, (QStringList{"Да", "Нет"}));
  // A bare Enter must not throw away a running download, so the default is the answer that changes
  // nothing.
  EXPECT_EQ(question.defaultButton, "Нет");
  EXPECT_EQ(peer.Requests().size(), 2u);
  EXPECT_EQ(LogTexts().mid(LogTexts().size() - 2),
            (QStringList{"",
                         "Скачивание резервных копий остановлено, не скачаны сайты: "
                         "127.0.0.1, localhost"}));
  EXPECT_FALSE(folder.Has(TodaysArchive("127.0.0.1")));
  // Half an archive had been received when the run stopped, so this looks for a partial file under
  // any name with that ending.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << "left behind: " << entry.path();
  }

  // The history keeps each site as not saved, with why; the window opened next marks them so.
  history::HistoryReader history(folder.Path());
  for (const char* site : {"127.0.0.1", "localhost"}) {
    std::vector<history::SiteRun> runs;
    history.ForEachRunOf({site, "admin"}, [&](const history::SiteRun& run) {
      runs.push_back(run);
      return false;
    });
    ASSERT_EQ(runs.size(), 1u) << site;
    EXPECT_EQ(runs[0].outcome, history::Outcome::kFailed);
    // Both sites carry the same message, although the first had already received half of its
    // archive: what the history records is that no backup was saved.
    EXPECT_EQ(runs[0].message, kStoppedBeforeTheSite);
  }
  // A second window on the same folder stands for the next start of the program. No run is begun
  // in it, so its log holds just the notice about the earlier stop.
  OpenOnPeer();
  EXPECT_EQ(LogTexts(), QStringList{"Прошлое скачивание было остановлено, не скачаны сайты: "
                                    "127.0.0.1, localhost"});
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(ShownHint(Child<QListWidget>(*form, "siteList")->item(row)->toolTip()),
              "Резервных копий сайта нет\nОшибка в последнем запуске: Скачивание остановлено "
              "пользователем, сайт не скачан");
  }
}

TEST_F(DownloadTest, ClosingDuringARunAndAnsweringNoLetsTheRunGoOn) {
  using namespace std::chrono_literals;
  folder.Write("sites.ini", Line("127.0.0.1"));
  // The peer withholds even the login reply, so the run cannot finish before the question has been
  // asked and answered.
  peer.Expect(Exchange().AwaitRelease().Send(kSignedIn));
  peer.Respond(kArchive);
  OpenOnPeer();
  // The question is answered first and the panel released second. The other way round, the run
  // could end while the question was still open.
  dialogs.Then([this](QWidget* question) {
    D::Click("Нет")(question);
    peer.Release();
  });
  std::thread closer([&] {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (peer.Requests().empty() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(5ms);
    }
    QMetaObject::invokeMethod(
        form.get(), [this] { form->close(); }, Qt::QueuedConnection);
  });
  Download();
  closer.join();

  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].text, "Идёт скачивание (сайт 1 из 1). Остановить и закрыть?");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(LogTexts().back(), "Скачивание резервных копий завершено");
  EXPECT_EQ(folder.Read(TodaysArchive("127.0.0.1")), kArchiveBody);
}

// The panel keeps the login waiting until the window has shown, while it waited, that it
// handles events and that its clock moves.
TEST_F(DownloadTest, TheWindowStaysAliveWhileThePanelKeepsItWaiting) {
  using namespace std::chrono_literals;
  folder.Write("sites.ini", Line("127.0.0.1"));
  peer.Expect(Exchange().AwaitRelease().Send(kSignedIn));
  peer.Respond(kArchive);
  int ticks = 0;
  // Each reading of the clock gives a new text, "tick 1", "tick 2" and so on, so a changed label
  // proves that the window asked for the time again.
  OpenOnPeer([&ticks] { return QStringLiteral("tick %1").arg(++ticks); });

  QStringList clockSeen;
  // Held in a named std::function because it has to schedule itself again. Each pass goes through
  // the window's event loop, so its very running shows that events are handled during the wait.
  std::function<void()> probe = [&] {
    if (!clockSeen.contains(Child<QLabel>(*form, "clockLabel")->text()))
      clockSeen << Child<QLabel>(*form, "clockLabel")->text();
    // The first text may date from before the wait. Three different ones need two changes of the
    // clock while the login is still unanswered.
    if (clockSeen.size() == 3) {
      peer.Release();
    } else {
      QTimer::singleShot(10ms, form.get(), probe);
    }
  };
  // Posted from outside once the login request has reached the panel, that is, while the
  // window's thread waits for the answer.
  std::thread poster([&] {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (peer.Requests().empty() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(5ms);
    }
    QMetaObject::invokeMethod(form.get(), probe, Qt::QueuedConnection);
  });
  Download();
  poster.join();

  EXPECT_EQ(dialogs.Seen().size(), 0u);
  EXPECT_EQ(clockSeen.size(), 3) << clockSeen.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(LogTexts(), (QStringList{
                            "Скачивание резервных копий начато",
                            "",
                            "Подключение к сайту 127.0.0.1  (1 из 1)",
                            PlainWarning("127.0.0.1"),
                            "Подключено",
                            "Резервная копия получена",
                            "Резервная копия сохранена",
                            "",
                            "Скачивание резервных копий завершено",
                        }));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].title, Progress(1, 1));
  EXPECT_FALSE(steps[0].downloadEnabled || steps[0].groupEnabled);
  EXPECT_EQ(steps[1].title, BaseTitleText());
  EXPECT_EQ(folder.Read(TodaysArchive("127.0.0.1")), kArchiveBody);
}

// The first site's archive comes slowly enough for the progress line to show, or at once up
// to where the panel stalls, and then stops until the line has been seen; the second site
// comes at once.
TEST_F(DownloadTest, TheProgressLineShowsWhileAnArchiveComesInAndIsClearedAfter) {
  using namespace std::chrono_literals;
  // Noise hardly shrinks under gzip, so the archive stays longer than the 48 KB sent as its first
  // part. With compressible data that part could be the whole archive and nothing would be left to
  // hold back.
  const std::string archive = TarGzOf(testing::NoiseBytes(96 * 1024));
  const std::string first = archive.substr(0, 48 * 1024);
  const std::string rest = archive.substr(first.size());
  // The percentage in the line depends on this length. The case without a Content-Length expects
  // the amount and the rate alone, and its body ends when the panel closes the connection.
  const std::string counted =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\n\r\n";
  struct Case {
    std::string what;
    std::string head;
    bool fails;
    QString seen;  // the line as the pattern of what it shows
    bool stallsAfterABurst = false;
    // Without retries the broken transfer stays a single attempt. A further attempt would meet the
    // replies queued for localhost.
    std::string settings = "retries = 0\n";
  };
  // Only the burst case can name its amount, 48 KB, because the panel sends exactly that much of
  // the archive and then stops. In the others the line may be read at any point of the slow
  // transfer, so the number is left open.
  const std::vector<Case> cases = {
      {"length known", counted, false,
       "^127\\.0\\.0\\.1: получено \\d+ КБ \\(\\d+%\\), \\d+ (Б|КБ|МБ)/с$"},
      {"until the panel closes", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false,
       "^127\\.0\\.0\\.1: получено \\d+ КБ, \\d+ (Б|КБ|МБ)/с$"},
      {"cut short", counted, true, "^127\\.0\\.0\\.1: получено \\d+ КБ \\(\\d+%\\)"},
      {"stalled after a burst", counted, false,
       "^127\\.0\\.0\\.1: получено 48 КБ \\(\\d+%\\), \\d+ (Б|КБ)/с$", true},
      {"under the settings file's rate limit", counted, false,
       "^127\\.0\\.0\\.1: получено \\d+ КБ \\(\\d+%\\), \\d+ (Б|КБ|МБ)/с \\(предел 5 МБ/с\\)$",
       false, "retries = 0\nlimit-rate = 5M\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer panel;
    folder.Write("keepstow.conf", c.settings);
    folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost"));
    // Today's archives from the previous case would make this one skip the sites and show no
    // progress at all.
    std::remove(folder.File(TodaysArchive("127.0.0.1")).c_str());
    std::remove(folder.File(TodaysArchive("localhost")).c_str());
    panel.Respond(kSignedIn);
    Exchange slow;
    if (c.stallsAfterABurst) {
      slow.Send(c.head + first);
    } else {
      slow.Trickle(c.head + first, 4096, 30ms);
    }
    slow.AwaitRelease();
    if (c.fails) {
      slow.Reset();
    } else {
      // Closing after the rest is what ends the body in the case without a Content-Length; where
      // the length is known it changes nothing in the archive.
      slow.Send(rest).Close();
    }
    panel.Expect(slow);
    panel.Respond(kSignedIn);
    panel.Respond(kArchive);
    SessionSettings session;
    session.port = panel.Port();
    session.timeLimit = std::chrono::seconds(20);
    Open(session);
    // Steps pile up over the cases, so they are cleared for the count of three below. The slot is
    // connected here because OpenOnPeer is not used; it stores fixed values for the button and
    // visibility flags, which this test does not read.
    steps.clear();
    QObject::connect(form.get(), &QWidget::windowTitleChanged, form.get(), [this] {
      steps.push_back(
          {form->windowTitle(), false, false, true, Child<QLabel>(*form, "progressLabel")->text()});
    });

    QString seen;
    // Looks at the label every 10 ms and lets the panel go on as soon as some text is there. The
    // text kept in seen is therefore the one shown while the archive was incomplete.
    std::function<void()> probe = [&] {
      seen = Child<QLabel>(*form, "progressLabel")->text();
      if (!seen.isEmpty()) {
        panel.Release();
      } else {
        QTimer::singleShot(10ms, form.get(), probe);
      }
    };
    // Queued before Download is called, so the probe first runs once the event loop turns during
    // the run.
    QTimer::singleShot(0, form.get(), probe);
    if (c.fails) dialogs.Then(D::Key(Qt::Key_Return));
    Download();

    EXPECT_TRUE(QRegularExpression(c.seen).match(seen).hasMatch()) << seen.toStdString();
    EXPECT_EQ(Child<QLabel>(*form, "progressLabel")->text(), "");
    // Empty again as soon as the first site was over, before the second began.
    ASSERT_EQ(steps.size(), 3u);
    if (!c.fails) {
      EXPECT_EQ(steps[1].progress, "");
      EXPECT_EQ(folder.Read(TodaysArchive("127.0.0.1")), archive);
    }
    const auto shown = dialogs.TakeSeen();
    EXPECT_EQ(shown.size(), c.fails ? 1u : 0u)
        << (shown.empty() ? "" : shown[0].text.toStdString());
  }
}

// The panel packs the archive before its first byte: meanwhile the line says so and counts the
// wait on the clock's ticks; it gives way to the amount received once the body comes.
TEST_F(DownloadTest, WhileThePanelPacksTheArchiveTheProgressLineCountsTheWait) {
  using namespace std::chrono_literals;
  folder.Write("sites.ini", Line("127.0.0.1"));
  peer.Respond(kSignedIn);
  // Not even the header of the archive's reply is sent before the release, so to the window the
  // panel has accepted the request and answered nothing.
  peer.Expect(Exchange().AwaitRelease().Send(kArchive));
  OpenOnPeer();
  const QRegularExpression waiting("^Сайт 127\\.0\\.0\\.1 готовит архив: (\\d+) с$");
  QStringList seen;
  std::function<void()> probe = [&] {
    // Ticks the clock by hand on every pass, which refreshes the line without waiting for the
    // window's own timer.
    form->OnClockTick();
    const QString line = Child<QLabel>(*form, "progressLabel")->text();
    // Keeps a line only when it differs from the last one kept. The wait is shown in whole
    // seconds, so many passes read the same text before the second entry is added.
    if (!line.isEmpty() && (seen.isEmpty() || seen.back() != line)) seen << line;
    // Two readings of the wait, one tick apart, and the panel may send.
    if (seen.size() == 2) {
      peer.Release();
    } else {
      QTimer::singleShot(20ms, form.get(), probe);
    }
  };
  std::thread poster([&] {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    // Waits for two requests because the first is the login. Started earlier, the probe could run
    // before the archive had been asked for.
    while (peer.Requests().size() < 2 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(5ms);
    }
    QMetaObject::invokeMethod(form.get(), probe, Qt::QueuedConnection);
  });
  Download();
  poster.join();

  ASSERT_EQ(seen.size(), 2) << seen.join('|').toStdString();
  const QRegularExpressionMatch first = waiting.match(seen[0]);
  const QRegularExpressionMatch second = waiting.match(seen[1]);
  ASSERT_TRUE(first.hasMatch() && second.hasMatch()) << seen.join('|').toStdString();
  // Compares the two waits only by order: on a busy machine the second reading may be more than
  // one second ahead.
  EXPECT_GT(second.captured(1).toInt(), first.captured(1).toInt());
  EXPECT_EQ(Child<QLabel>(*form, "progressLabel")->text(), "");
  EXPECT_EQ(folder.Read(TodaysArchive("127.0.0.1")), kArchiveBody);
}

// What History shows, as a table and as its copy.
struct HistoryShown {
  QString title;
  QStringList headers;
  std::vector<QStringList> rows;
  QString copied;
};

// Returns an answer that keeps a reference to shown, so the caller's object must outlive the
// dialog. Headers and rows are appended, so each use needs a fresh object. Everything is read, and
// the copy made, before the close button ends the dialog.
DialogDriver::Answer ReadHistory(HistoryShown& shown) {
  return [&shown](QWidget* box) {
    shown.title = box->windowTitle();
    const auto* table = Child<QTableWidget>(*box, "historyTable");
    for (int column = 0; column < table->columnCount(); ++column)
      shown.headers << table->horizontalHeaderItem(column)->text();
    for (int row = 0; row < table->rowCount(); ++row) {
      QStringList cells;
      // A cell that was never set has no item. It becomes an empty string, so the later columns
      // keep their places.
      for (int column = 0; column < table->columnCount(); ++column)
        cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
      shown.rows.push_back(cells);
    }
    QTest::mouseClick(Child<QPushButton>(*box, "copyButton"), Qt::LeftButton);
    shown.copied = QGuiApplication::clipboard()->text();
    QTest::mouseClick(Child<QPushButton>(*box, "closeButton"), Qt::LeftButton);
  };
}

// Two runs write the history: the first fails the site, the second saves it.
TEST_F(DownloadTest, HistoryShowsTheSelectedSitesRunsNewestFirstAndTheLastRunOfEachSite) {
  folder.Write("sites.ini", Line("127.0.0.1") + Line("never.example"));
  folder.WriteArchive(TodaysArchive("never.example"), "saved earlier");
  peer.Respond("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  peer.Respond(kSignedIn);
  peer.Respond(kArchive);
  OpenOnPeer();
  dialogs.Then(D::Key(Qt::Key_Return));
  Download();
  // The first run left no archive for the failed site, so the second asks for it again and the
  // history gets a second entry of today.
  Download();
  dialogs.TakeSeen();

  HistoryShown site;
  ClickEntry(0);
  dialogs.Then(ReadHistory(site));
  QTest::mouseClick(Child<QToolButton>(*form, "historyButton"), Qt::LeftButton);
  EXPECT_EQ(site.title, "История: 127.0.0.1");
  EXPECT_EQ(site.headers,
            (QStringList{"Дата", "Время", "Итог", "Размер", "Попыток", "Сообщение", "SHA-256"}));
  ASSERT_EQ(site.rows.size(), 2u);
  const QString today = QString::fromStdString(DateText(LocalToday()));
  EXPECT_EQ(site.rows[0][0], today);
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(site.rows[0][1]).hasMatch());
  EXPECT_EQ(site.rows[0][2], "сохранён");
  EXPECT_EQ(site.rows[0][3], QString::fromStdString(SizeText(kArchiveBody.size())));
  EXPECT_EQ(site.rows[0][4], "1");
  EXPECT_EQ(site.rows[0][6], QString::fromStdString(Sha256HexOf(kArchiveBody)));
  EXPECT_EQ(site.rows[1][2], "ошибка");
  // The failure, then the run's warnings about the site.
  EXPECT_TRUE(site.rows[1][5].startsWith("HTTP/1.1 404 Not Found\nВнимание: сайт 127.0.0.1"))
      << site.rows[1][5].toStdString();
  EXPECT_EQ(site.copied.split('\n')[0], site.headers.join('\t'));
  EXPECT_EQ(site.copied.split('\n')[1], site.rows[0].join('\t'));

  HistoryShown all;
  // With no site selected the same button shows the last run of each site instead of one site's
  // runs.
  Child<QListWidget>(*form, "siteList")->clearSelection();
  dialogs.Then(ReadHistory(all));
  QTest::mouseClick(Child<QToolButton>(*form, "historyButton"), Qt::LeftButton);
  ASSERT_EQ(all.rows.size(), 2u);
  EXPECT_EQ(all.headers[0], "Сайт");
  // The extra first column moves the outcome from index 2 to 3. The two mid() calls pick out the
  // site and the outcome, giving for example "never.example" and "уже был".
  EXPECT_EQ(all.rows[0].mid(0, 1) + all.rows[0].mid(3, 1), (QStringList{"127.0.0.1", "сохранён"}));
  EXPECT_EQ(all.rows[1].mid(0, 1) + all.rows[1].mid(3, 1),
            (QStringList{"never.example", "уже был"}));
}

TEST_F(DownloadTest, TheRunReadsTheListOnceAndTheWindowAnswersMeanwhile) {
  folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost"));
  for (int site = 0; site < 2; ++site) {
    peer.Respond(kSignedIn);
    peer.Respond(kArchive);
  }
  OpenOnPeer();
  // Once the run is under way the list file goes; the run goes on with what it read, and the
  // window's clock goes on ticking on its own thread.
  int ticks = 0;
  // The list is removed at the first change of the title. At later changes the removal finds
  // nothing and its result is ignored, while the tick is still counted.
  QObject::connect(form.get(), &QWidget::windowTitleChanged, form.get(), [this, &ticks] {
    std::remove(folder.File("sites.ini").c_str());
    form->OnClockTick();
    ++ticks;
  });
  Download();

  EXPECT_EQ(dialogs.Seen().size(), 0u);
  EXPECT_GE(ticks, 2);
  EXPECT_EQ(LogTexts().back(), "Скачивание резервных копий завершено");
  EXPECT_TRUE(folder.Has(TodaysArchive("127.0.0.1")));
  EXPECT_TRUE(folder.Has(TodaysArchive("localhost")));
}

TEST_F(DownloadTest, AFolderHeldByAnotherRunIsShownAndNothingStarts) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  OpenOnPeer();
  // Full lines with their stamps are kept, so the later comparison shows that the refused start
  // neither added to the log nor cleared it.
  const QStringList logBefore = LogLines();
  // Held until the end of the test. A lock taken within the same process is enough to have the run
  // refused.
  const FolderLock otherRun(folder.Path());
  dialogs.Then(D::Key(Qt::Key_Return));
  Download();

  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].title, BaseTitleText());
  EXPECT_EQ(dialogs.Seen()[0].icon, QMessageBox::Critical);
  // The folder's path ends with a slash and the message shows it without one, so the last
  // character is cut off.
  const std::string shownFolder = folder.Path().substr(0, folder.Path().size() - 1);
  EXPECT_EQ(dialogs.Seen()[0].text,
            "Папка " + QString::fromStdString(shownFolder) +
                " уже занята другим запуском резервного копирования: дождитесь его окончания.");
  EXPECT_EQ(LogLines(), logBefore);
  EXPECT_TRUE(Child<QToolButton>(*form, "downloadButton")->isEnabled());
  EXPECT_TRUE(SiteCommandsOn());
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(DownloadTest, TheEndOfARunAsksForAttentionOnlyWhenTheWindowIsNotActive) {
  folder.Write("sites.ini", Line("127.0.0.1"));
  // With today's archive present the run ends without a request, so the peer needs no replies.
  folder.Write(TodaysArchive("127.0.0.1"), "saved earlier");
  OpenOnPeer();
  struct Case {
    std::string what;
    bool elsewhere;
    bool failing;
  };
  for (const Case& c : std::vector<Case>{{"active", false, false},
                                         {"another window active", true, false},
                                         {"another window active, run failed", true, true}}) {
    SCOPED_TRACE(c.what);
    attentionAsked.clear();
    QWidget other;
    if (c.elsewhere) {
      other.show();
      other.activateWindow();
    } else {
      form->activateWindow();
    }
    // Lets the change of active window take effect before the run starts, since the window's state
    // at the end decides whether attention is asked.
    QApplication::processEvents();
    // Taken only in the failing case and released at the end of the pass. Holding it makes
    // Download show an error box, and attention must still be asked exactly once.
    std::optional<FolderLock> otherRun;
    if (c.failing) otherRun.emplace(folder.Path());
    if (c.failing) dialogs.Then(D::Key(Qt::Key_Return));
    Download();
    EXPECT_EQ(attentionAsked,
              c.elsewhere ? std::vector<QWidget*>{form.get()} : std::vector<QWidget*>{});
  }
}

TEST_F(DownloadTest, WithoutASiteTheLogSaysWhyAndNothingStarts) {
  OpenOnPeer();
  const QString folderPath = QString::fromStdString(folder.Path());
  // The order of the cases matters: the first needs a folder without sites.ini, and the second
  // writes the file with blank lines only and leaves it there.
  const struct {
    std::string list;  // none when empty
    QString says;
  } cases[] = {
      {"",
       "В папке " + folderPath + " нет списка сайтов sites.ini: добавьте сайты в окне программы"},
      {"\r\n\r\n", "В списке сайтов " + folderPath + "sites.ini нет ни одного сайта"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says.toStdString());
    if (!c.list.empty()) folder.Write("sites.ini", c.list);
    // The expected log below does not contain this line, which shows that the attempt cleared the
    // old log. A folder held by another run, in contrast, leaves the log as it was.
    form->AppendLog("from before");
    Download();
    EXPECT_EQ(LogTexts(), QStringList{c.says});
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(Child<QToolButton>(*form, "downloadButton")->isEnabled());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(attentionAsked.empty());
    EXPECT_TRUE(peer.Requests().empty());
  }
}

TEST_F(DownloadTest, AnArchiveMuchSmallerThanTheSitesPreviousOneIsPointedOut) {
  folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost"));
  const std::size_t size = kArchiveBody.size();
  // The old date keeps these files from counting as today's archives, so both sites are still
  // fetched. The first file is three times the new size, which gives the "3.0" in the warning; the
  // second is twice the size and must give none.
  folder.Write(BackupFileName("127.0.0.1", "2001.01.01"), std::string(3 * size, 'o'));
  folder.Write(BackupFileName("localhost", "2001.01.01"), std::string(2 * size, 'o'));
  for (int site = 0; site < 2; ++site) {
    peer.Respond(kSignedIn);
    peer.Respond(kArchive);
  }
  OpenOnPeer();
  Download();

  const QStringList log = LogTexts();
  const qsizetype warning =
      log.indexOf("Внимание: архив сайта 127.0.0.1 в 3.0 раз меньше предыдущего");
  // A missing line gives -1, and the next check reads the line before the warning, so the test has
  // to stop here unless the index is above zero.
  ASSERT_GT(warning, 0) << log.join('|').toStdString();
  EXPECT_EQ(log[warning - 1], "Резервная копия сохранена");
  EXPECT_EQ(log.filter("Внимание: архив").size(), 1) << "half the size is no warning";
  EXPECT_EQ(folder.Read(TodaysArchive("127.0.0.1")), kArchiveBody) << "kept all the same";
  // Stamped with the time like every line of the run.
  EXPECT_TRUE(
      LogLines()[warning].endsWith(":  Внимание: архив сайта 127.0.0.1 в 3.0 раз меньше "
                                   "предыдущего"));
  EXPECT_NE(LogLines()[warning].indexOf(QRegularExpression("^[0-9]{1,2}:[0-9]{2}:[0-9]{2}:  ")),
            -1);
}

// keepstow.conf serves the window's runs as it serves keepstow-run: its copy place gets each
// archive, and a copy that cannot be made is a failure in the box at the end.
TEST_F(DownloadTest, TheSettingsFilesCopyPlaceGetsTheArchiveAndAFailedCopyIsInTheEndBox) {
  if (::access("/usr/bin/rclone", X_OK) != 0) GTEST_SKIP() << "rclone is not installed";
  // rclone takes a remote's settings from variables of this form, so the remote windowtest exists
  // as a plain local folder without any configuration file. The variable must be set before the
  // run starts rclone.
  qputenv("RCLONE_CONFIG_WINDOWTEST_TYPE", "local");
  const TempFolder place;
  // A regular file under this name makes it impossible to create a folder below it, which is how
  // the second run's copies are made to fail.
  place.Write("blocked", "a file where the folder should be");
  folder.Write("sites.ini", Line("127.0.0.1") + Line("localhost"));
  folder.Write("keepstow.conf", "retries = 0\ncopy-to = windowtest:" + place.Path() + "nightly\n");
  for (int site = 0; site < 2; ++site) {
    peer.Respond(kSignedIn);
    peer.Respond(kArchive);
  }
  OpenOnPeer();
  Download();
  EXPECT_EQ(place.Read("nightly/" + TodaysArchive("127.0.0.1")), kArchiveBody);
  EXPECT_EQ(LogTexts().filter("и проверена (SHA-256)").size(), 2)
      << LogTexts().join('|').toStdString();
  EXPECT_TRUE(dialogs.Seen().empty());

  // Both archives are there now; the place cannot be made: each copy fails, the archives stay.
  folder.Write("keepstow.conf",
               "retries = 0\ncopy-to = windowtest:" + place.Path() + "blocked/nightly\n");
  // The second run finds both archives in the folder and needs no replies from the peer. It still
  // attempts their copies, so two skipped sites end up as two failures.
  dialogs.Then(D::Key(Qt::Key_Return));
  Download();
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].text, "Сайтов с ошибкой: 2");
  EXPECT_EQ(LogTexts().filter("Уже есть резервная копия").size(), 2);
  EXPECT_EQ(LogTexts()
                .filter(QRegularExpression("^Ошибка: сайт .*: копия в windowtest:.* не сделана"))
                .size(),
            2)
      << LogTexts().join('|').toStdString();
  EXPECT_TRUE(folder.Has(TodaysArchive("localhost")));
  // Removed so that later tests in the same process do not see the remote.
  qunsetenv("RCLONE_CONFIG_WINDOWTEST_TYPE");
}

}  // namespace
}  // namespace keepstow::testing
