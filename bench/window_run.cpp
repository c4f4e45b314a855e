// The window's run, timed: the window over PROGRAM_FOLDER, whose sites.ini carries the
// passwords, with its Download button pressed. Prints the seconds from the click to the run's
// end, once the folder holds one archive of ARCHIVE_BYTES; else prints the window's log and
// fails. Usage: window_run PROGRAM_FOLDER PANEL_PORT ARCHIVE_BYTES
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdio>

#include "app/common/application_title.h"
#include "app/window/classic_look.h"
#include "app/window/main_window.h"
#include "sitelist/no_password_store.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER PANEL_PORT ARCHIVE_BYTES\n", argv[0]);
    return 2;
  }
  keepstow::UseClassicLook();
  keepstow::SetApplicationTitle(QStringLiteral("Harlowen Keepstow"));

  keepstow::NoPasswordStore store;
  keepstow::SessionSettings session;
  session.port = static_cast<std::uint16_t>(QString::fromLocal8Bit(argv[2]).toUInt());
  const qint64 expected = QString::fromLocal8Bit(argv[3]).toLongLong();
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  keepstow::MainWindow form(keepstow::WindowEnvironment{store, folder, session});
  form.show();

  double seconds = 0;
  QTimer::singleShot(0, &form, [&] {
    const auto start = std::chrono::steady_clock::now();
    form.findChild<QToolButton*>(QStringLiteral("downloadButton"))->click();
    // The run goes on its own thread; its end comes back to the window as an event.
    while (form.RunUnderWay()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QApplication::quit();
  });
  QApplication::exec();

  const QFileInfoList archives =
      QDir(QString::fromStdString(folder))
          .entryInfoList({QStringLiteral("backup_*.tar.gz")}, QDir::Files);
  if (archives.size() != 1 || archives.front().size() != expected) {
    std::fprintf(
        stderr, "The window's run did not save one archive of %lld bytes:\n%s\n",
        static_cast<long long>(expected),
        form.findChild<QPlainTextEdit*>(QStringLiteral("log"))->toPlainText().toUtf8().constData());
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
