#include <sys/stat.h>

#include <QListWidget>
#include <QToolButton>
#include <QtTest/QTest>
#include <chrono>

#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "history/run_history.h"
#include "shown_hint.h"
#include "sitelist/site_record.h"
#include "status/folder_status.h"
#include "status/site_status_text.h"
#include "support/scripted_peer.h"
#include "support/tar_bytes.h"
#include "window_fixture.h"

namespace keepstow::testing {
namespace {

using D = DialogDriver;
using std::chrono::days;
using std::chrono::hours;

std::string Line(const std::string& url) {
  return PadField(url, 80) + PadField("admin", 40) + PadField("pw", 40) + "\r\n";
}

// The list's marks and the selected site's backup lines, over a folder whose history a run
// wrote as the run writes it.
class SiteStatusMarksTest : public WindowTest {
 protected:
  std::string ArchiveOf(const std::string& url, days age) const {
    return BackupFileName(url, DateStamp(std::chrono::year_month_day{today - age}));
  }

  // A run of the given age that saved or failed the site, with its archive in the folder when
  // it saved.
  void Ran(const std::string& url, days age, history::Outcome outcome,
           const std::string& message = {}) {
    history::RunHistory history(folder.Path());
    // Midday, so that the local day is the one meant in any time zone of a test machine.
    const std::chrono::sys_seconds start{today - age + hours(12)};
    const std::int64_t run = history.BeginRun("keepstow", start);
    history::SiteOutcome site{url, "admin", start, start, outcome, {}, 0, {}, message};
    if (outcome != history::Outcome::kFailed) {
      site.archiveName = ArchiveOf(url, age);
      site.size = 7;
      folder.Write(site.archiveName, "archive");
    }
    history.RecordSite(run, site);
  }

  QListWidgetItem* Entry(int row) const { return Child<QListWidget>(*form, "siteList")->item(row); }

  // The selected site's two backup lines, as they read and as their hints read.
  QStringList StatusOf(int row) const {
    ClickEntry(row);
    QStringList lines;
    for (const char* name : {"siteLatestCopyLabel", "siteFailureLabel"}) {
      lines << Child<QLabel>(*form, name)->text()
            << ShownHint(Child<QLabel>(*form, name)->toolTip());
    }
    return lines;
  }

  QString Day(days age) const { return QString::fromStdString(DateText(today - age)); }

  const std::chrono::sys_days today = LocalToday();
};

TEST_F(SiteStatusMarksTest, MarksStaleAndFailedSitesAndShowsTheSelectedSitesBackups) {
  const std::string failure =
      "Панель ответила <b>502</b>: истекло время ожидания ответа сервера панели управления";
  folder.Write("sites.ini", Line("fresh.example") + Line("stale.example") + Line("failed.example"));
  Ran("fresh.example", days(0), history::Outcome::kSaved);
  Ran("stale.example", days(5), history::Outcome::kSaved);
  Ran("failed.example", days(1), history::Outcome::kSaved);
  Ran("failed.example", days(0), history::Outcome::kFailed, failure);
  Open();

  // The entries keep their texts; only the two that need a look carry the mark and say why.
  EXPECT_EQ(Entries(), (QStringList{"failed.example", "fresh.example", "stale.example"}));
  const QString failureLine = "Ошибка в последнем запуске: " + QString::fromStdString(failure);
  EXPECT_FALSE(Entry(0)->icon().isNull());
  EXPECT_EQ(ShownHint(Entry(0)->toolTip()), failureLine) << "shown as it is, not as markup";
  EXPECT_TRUE(Entry(1)->icon().isNull());
  EXPECT_EQ(Entry(1)->toolTip(), "");
  EXPECT_FALSE(Entry(2)->icon().isNull());
  EXPECT_EQ(ShownHint(Entry(2)->toolTip()),
            "Нет новой копии больше 2 дней: последняя " + Day(days(5)) + ", 5 дней назад");

  // The failure line is cut to the panel's width; its hint has it whole.
  const QStringList failed = StatusOf(0);
  EXPECT_EQ(failed[0], "Копия: " + Day(days(1)) + ", вчера");
  EXPECT_EQ(failed[1], "");
  EXPECT_TRUE(failed[2].startsWith("Ошибка в последнем запуске: Панель") &&
              failed[2].endsWith(QChar(0x2026)))
      << failed[2].toStdString();
  EXPECT_EQ(failed[3], failureLine);
  EXPECT_EQ(StatusOf(1), (QStringList{"Копия: " + Day(days(0)) + ", сегодня", "", "", ""}));
  EXPECT_EQ(StatusOf(2), (QStringList{"Копия: " + Day(days(5)) + ", 5 дней назад", "", "", ""}));
  // The three lines of the site stay as they were.
  EXPECT_EQ(Child<QLabel>(*form, "siteAddressLabel")->text(), "Сайт: stale.example");
  EXPECT_EQ(Child<QLabel>(*form, "sitePasswordLabel")->text(), "Пароль: ********");
  EXPECT_EQ(dialogs.Seen().size(), 0u);
}

TEST_F(SiteStatusMarksTest, AHistoryThatCannotBeReadMarksEverySiteAsUnknownWithoutABox) {
  folder.Write("sites.ini", Line("fresh.example"));
  folder.WriteArchive(ArchiveOf("fresh.example", days(0)), "archive");
  // A FIFO there would hold whoever opened it: it is refused at once, and the window comes up.
  ASSERT_EQ(::mkfifo(folder.File("keepstow-history.sqlite").c_str(), 0600), 0);
  Open();
  EXPECT_EQ(Entries(), QStringList{"fresh.example"});
  EXPECT_FALSE(Entry(0)->icon().isNull()) << "nobody can vouch that it is fine";
  EXPECT_TRUE(ShownHint(Entry(0)->toolTip())
                  .startsWith("Состояние копий не подтверждено: история запусков не читается: "))
      << ShownHint(Entry(0)->toolTip()).toStdString();
  EXPECT_EQ(StatusOf(0)[0], "Копия: " + Day(days(0)) + ", сегодня") << "its checked copy shows";
  EXPECT_EQ(dialogs.Seen().size(), 0u);
}

TEST_F(SiteStatusMarksTest, TheMarksFollowARunAndTheListsCommands) {
  const std::string body = TarGzOf("site files");
  ScriptedPeer peer;
  peer.Respond("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  peer.Respond("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body);
  folder.Write("sites.ini", Line("127.0.0.1"));
  SessionSettings session;
  session.port = peer.Port();
  session.timeLimit = std::chrono::seconds(20);
  Open(session);
  EXPECT_EQ(ShownHint(Entry(0)->toolTip()), "Резервных копий сайта нет");
  EXPECT_EQ(StatusOf(0)[0], "Копия: нет");
  // Shown, then no longer selected: its lines are brought up to date all the same.
  Child<QListWidget>(*form, "siteList")->clearSelection();

  QTest::mouseClick(Child<QToolButton>(*form, "downloadButton"), Qt::LeftButton);
  WaitForRunEnd();
  ASSERT_TRUE(folder.Has(ArchiveOf("127.0.0.1", days(0))));
  EXPECT_TRUE(Entry(0)->icon().isNull());
  EXPECT_EQ(Entry(0)->toolTip(), "");
  EXPECT_EQ(Child<QLabel>(*form, "siteLatestCopyLabel")->text(),
            "Копия: " + Day(days(0)) + ", сегодня");

  // A site just added has no copy yet.
  dialogs.Then(D::Type("b.ru"))
      .Then(D::Type("admin"))
      .Then(D::Type("pw"))
      .Then(D::Key(Qt::Key_Return));
  QTest::mouseClick(Child<QToolButton>(*form, "addButton"), Qt::LeftButton);
  WaitForStatus();
  ASSERT_EQ(Entries(), (QStringList{"127.0.0.1", "b.ru"}));
  EXPECT_TRUE(Entry(0)->icon().isNull());
  EXPECT_FALSE(Entry(1)->icon().isNull());
}

}  // namespace
}  // namespace keepstow::testing
