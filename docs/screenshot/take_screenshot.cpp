// The window after a real run against the demo control panel, as a picture: the README's
// picture, and the window demo where there is no display.
// Usage: keepstow-screenshot PROGRAM_FOLDER PANEL_PORT OUTPUT.png [TLS_PORT]. The program folder
// must hold a sites.ini whose records carry their passwords; TLS_PORT is the panel's port for
// an https:// address without one (2083 when not given).
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <map>

#include "app/application_title.h"
#include "app/classic_look.h"
#include "app/form1.h"

namespace {

// The sites of the picture carry their passwords in the list, so nothing is stored here.
class NoPasswordStore : public keepstow::SitePasswordStore {
 public:
  void StoreSitePassword(const std::string&, const std::string&, const std::string&) override {}
  std::optional<std::string> LookupSitePassword(const std::string&) override { return {}; }
  void ForgetSitePassword(const std::string&) override {}
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER PANEL_PORT OUTPUT.png [TLS_PORT]\n", argv[0]);
    return 2;
  }
  keepstow::UseClassicLook();
  keepstow::SetApplicationTitle(QStringLiteral("Harlowen Keepstow"));

  NoPasswordStore store;
  keepstow::SessionSettings session;
  session.port = static_cast<std::uint16_t>(QString::fromLocal8Bit(argv[2]).toUInt());
  if (argc == 5)
    session.tlsPort = static_cast<std::uint16_t>(QString::fromLocal8Bit(argv[4]).toUInt());
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  keepstow::TForm1 form(keepstow::FormEnvironment{store, folder, session});
  form.show();

  int status = 1;
  QTimer::singleShot(500, &form, [&] {
    form.SpeedButton2->click();  // returns when the run is over
    form.TimerTimer();
    QTimer::singleShot(300, &form, [&] {
      status = form.grab().save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
      QApplication::quit();
    });
  });
  QApplication::exec();
  return status;
}
