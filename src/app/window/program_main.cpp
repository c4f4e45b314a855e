// The keepstow program: the main window over the site list and the daily backup run.
#include <QApplication>

#include "app/common/application_title.h"
#include "app/common/no_core_dump.h"
#include "app/common/session_bus.h"
#include "app/window/classic_look.h"
#include "app/window/main_window.h"
#include "app/window/program_icon.h"
#include "app/window/qt_translations.h"
#include "sitelist/keychain_password_store.h"

int main(int argc, char* argv[]) {
  keepstow::KeepMemoryPrivate();
  keepstow::FindSessionBus();
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Harlowen"));
  QApplication::setApplicationName(QStringLiteral("Keepstow"));
  QApplication::setApplicationVersion(QStringLiteral(KEEPSTOW_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("keepstow"));
  // The message boxes and prompts carry it too, not only the main window.
  QApplication::setWindowIcon(keepstow::ProgramIcon());
  keepstow::LoadQtTranslations(application);
  keepstow::UseClassicLook();
  keepstow::SetApplicationTitle(QStringLiteral("Harlowen Keepstow"));

  keepstow::KeychainPasswordStore store;
  keepstow::MainWindow window(keepstow::WindowEnvironment{store, std::nullopt, {}});
  window.show();
  QApplication::exec();
  // Whatever happened in the window has been shown there; the program ends normally.
  return 0;
}
