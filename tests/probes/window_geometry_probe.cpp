// Opens the main window on whatever screen the platform gives it and prints where it went:
// the tests run it with a screen size and a scale of their choosing, which a process sets
// only before its QApplication starts.
//
// Usage: window_geometry_probe PROGRAM_FOLDER. Each line is a name and a rectangle "x y w h":
// "available" (the screen's available area), "window" (the window's place and size inside its
// frame), then controls in the window's own coordinates, and "scale" with the screen's
// device pixel ratio.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "app/common/application_title.h"
#include "app/window/classic_look.h"
#include "app/window/main_window.h"
#include "support/memory_password_store.h"

namespace {

void PrintRect(const char* name, const QRect& rect) {
  std::printf("%s %d %d %d %d\n", name, rect.x(), rect.y(), rect.width(), rect.height());
}

void PrintControl(const keepstow::MainWindow& form, const QWidget* control) {
  PrintRect(control->objectName().toUtf8().constData(),
            QRect(control->mapTo(&form, QPoint(0, 0)), control->size()));
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER\n", argv[0]);
    return 2;
  }
  keepstow::UseClassicLook();
  keepstow::SetApplicationTitle(QStringLiteral("Harlowen Keepstow"));
  keepstow::testing::MemoryPasswordStore store;
  keepstow::MainWindow form(keepstow::WindowEnvironment{store, std::string(argv[1]), {}});
  form.show();
  // Placed and laid out once the window's first events are handled.
  QTimer::singleShot(0, &form, [&form] {
    const QScreen* screen = form.screen();
    PrintRect("available", screen->availableGeometry());
    PrintRect("window", QRect(form.pos(), form.size()));
    for (const char* name :
         {"clockLabel", "progressLabel", "footer", "forumLink", "downloadButton"}) {
      PrintControl(form, form.findChild<QWidget*>(QString::fromLatin1(name)));
    }
    std::printf("scale %g\n", screen->devicePixelRatio());
    QApplication::quit();
  });
  return QApplication::exec();
}
