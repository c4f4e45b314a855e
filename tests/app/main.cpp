// The window tests need one QApplication for the whole run, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/window/classic_look.h"
#include "app/window/qt_translations.h"

int main(int argc, char* argv[]) {
  // Also when CMake lists the tests, which it does without the tests' environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  keepstow::LoadQtTranslations(application);
  keepstow::UseClassicLook();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
