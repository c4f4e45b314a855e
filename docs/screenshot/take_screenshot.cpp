// The window during or after a real run against the demo control panel, as a picture: the
// README's picture, and the window demo where there is no display.
// Usage: keepstow-screenshot [--while-receiving | --stale-site ADDRESS [--history HISTORY.png]]
//        PROGRAM_FOLDER PANEL_PORT OUTPUT.png [TLS_PORT]
// The program folder must hold a sites.ini whose records carry their passwords; TLS_PORT is the
// panel's port for an https:// address without one (2083 when not given). Without an option the
// picture shows the window after the run. With --while-receiving it shows the progress line of
// an archive that has been arriving for a few seconds, which needs a panel serving a big archive
// slowly; the run then goes on to its end, and no picture at all is a failure. With --stale-site
// the folder first gets a history of the last nights in which the listed site ADDRESS was
// saved five days ago and failed every night since, with that night's archive; the picture shows
// the window after the run (its box of failures closed) with that site selected, and with
// --history also that site's "История" box.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <utility>

#include "app/common/application_title.h"
#include "app/window/classic_look.h"
#include "app/window/main_window.h"
#include "base/calendar_day.h"
#include "folder/archive_names.h"
#include "history/run_history.h"
#include "integrity/sha256.h"
#include "sitelist/no_password_store.h"
#include "status/folder_status.h"

namespace {

// Long enough for the rate to settle and the amount to grow past the first megabytes.
constexpr qint64 kReceivingFor = 8000;
constexpr int kLookEvery = 100;
constexpr int kStaleForDays = 5;

// The nights before today as the nightly run would have recorded them for the stale site: saved
// kStaleForDays ago, then failed each night since. Its login is the list's "admin".
void WriteStaleHistory(const std::string& folder, const std::string& address) {
  using std::chrono::days;
  const std::chrono::sys_days today = keepstow::LocalToday();
  keepstow::history::RunHistory history(folder);
  for (int age = kStaleForDays; age >= 1; --age) {
    const std::chrono::sys_seconds start{today - days(age) + std::chrono::hours(3)};
    const std::int64_t run = history.BeginRun("keepstow-run", start);
    keepstow::history::SiteOutcome site;
    site.address = address;
    site.login = "admin";
    site.start = start;
    site.end = start + std::chrono::seconds(20);
    if (age == kStaleForDays) {
      site.outcome = keepstow::history::Outcome::kSaved;
      site.archiveName = keepstow::BackupFileName(
          address, keepstow::DateStamp(std::chrono::year_month_day{today - days(age)}));
      const std::string bytes = "saved five nights ago";
      std::ofstream(folder + site.archiveName, std::ios::binary) << bytes;
      site.size = bytes.size();
      keepstow::Sha256 digest;
      digest.Update(bytes.data(), bytes.size());
      site.sha256Hex = std::move(digest).HexDigest();
    } else {
      site.outcome = keepstow::history::Outcome::kFailed;
      site.message = "Socket Error # 10061\r\nConnection refused.";
    }
    history.RecordSite(run, site);
  }
}

// Closes the box of failures the run ends with, so that the picture is of the window alone.
QTimer* CloseBoxesAsTheyOpen(QObject* owner) {
  auto* closer = new QTimer(owner);  // NOLINT(cppcoreguidelines-owning-memory)
  closer->setInterval(kLookEvery);
  QObject::connect(closer, &QTimer::timeout, owner, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  closer->start();
  return closer;
}

// Opens the selected site's history and saves its picture once the box is drawn.
bool TakeHistoryPicture(keepstow::MainWindow& form, const QString& output) {
  bool saved = false;
  QTimer::singleShot(300, &form, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      saved = box->grab().save(output, "PNG");
      box->close();
    }
  });
  form.findChild<QToolButton*>(QStringLiteral("historyButton"))->click();
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QStringList args = QApplication::arguments().mid(1);
  const bool whileReceiving = !args.isEmpty() && args.front() == "--while-receiving";
  if (whileReceiving) args.removeFirst();
  QString staleSite;
  if (args.size() > 1 && args.front() == "--stale-site") {
    staleSite = args[1];
    args.remove(0, 2);
  }
  QString historyOutput;
  if (!staleSite.isEmpty() && args.size() > 1 && args.front() == "--history") {
    historyOutput = args[1];
    args.remove(0, 2);
  }
  if (args.size() != 3 && args.size() != 4) {
    std::fprintf(stderr,
                 "usage: %s [--while-receiving | --stale-site ADDRESS [--history HISTORY.png]] "
                 "PROGRAM_FOLDER PANEL_PORT OUTPUT.png [TLS_PORT]\n",
                 argv[0]);
    return 2;
  }
  keepstow::UseClassicLook();
  keepstow::SetApplicationTitle(QStringLiteral("Harlowen Keepstow"));

  keepstow::NoPasswordStore store;
  keepstow::SessionSettings session;
  session.port = static_cast<std::uint16_t>(args[1].toUInt());
  if (args.size() == 4) session.tlsPort = static_cast<std::uint16_t>(args[3].toUInt());
  std::string folder = args[0].toStdString();
  if (folder.empty() || folder.back() != '/') folder += '/';
  const QString output = args[2];
  if (!staleSite.isEmpty()) WriteStaleHistory(folder, staleSite.toStdString());
  keepstow::MainWindow form(keepstow::WindowEnvironment{store, folder, session});
  form.show();

  // The window goes on handling its events during the run, so this timer fires during it.
  bool taken = false;
  bool saved = false;
  QElapsedTimer receiving;
  QTimer look;
  look.setInterval(kLookEvery);
  QObject::connect(&look, &QTimer::timeout, &form, [&] {
    if (form.findChild<QLabel*>(QStringLiteral("progressLabel"))->text().isEmpty()) {
      receiving.invalidate();
      return;
    }
    if (!receiving.isValid()) receiving.start();
    if (receiving.elapsed() < kReceivingFor) return;
    look.stop();
    taken = true;
    saved = form.grab().save(output, "PNG");
    std::printf(
        "taken while receiving: %s\n",
        form.findChild<QLabel*>(QStringLiteral("progressLabel"))->text().toUtf8().constData());
  });

  int status = 1;
  QTimer* closer = staleSite.isEmpty() ? nullptr : CloseBoxesAsTheyOpen(&form);
  QTimer::singleShot(500, &form, [&] {
    if (whileReceiving) look.start();
    form.findChild<QToolButton*>(QStringLiteral("downloadButton"))->click();
    // The run goes on its own thread; its end comes back to the window as an event.
    while (form.RunUnderWay()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    look.stop();
    if (whileReceiving) {
      if (!taken) std::fprintf(stderr, "No archive was received long enough for the picture.\n");
      status = saved ? 0 : 1;
      QApplication::quit();
      return;
    }
    form.OnClockTick();
    if (!staleSite.isEmpty()) {
      auto* list = form.findChild<QListWidget*>(QStringLiteral("siteList"));
      const QList<QListWidgetItem*> found = list->findItems(staleSite, Qt::MatchExactly);
      if (!found.isEmpty()) list->setCurrentItem(found.front());
    }
    QTimer::singleShot(300, &form, [&] {
      status = form.grab().save(output, "PNG") ? 0 : 1;
      if (status == 0 && !historyOutput.isEmpty()) {
        closer->stop();
        status = TakeHistoryPicture(form, historyOutput) ? 0 : 1;
      }
      QApplication::quit();
    });
  });
  QApplication::exec();
  return status;
}
