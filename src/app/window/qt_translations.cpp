#include "app/window/qt_translations.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace keepstow {

void LoadQtTranslations(QApplication& application) {
  // Owned by the application, which keeps using it as long as it lives.
  auto* translator = new QTranslator(&application);  // NOLINT(cppcoreguidelines-owning-memory)
  if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  } else {
    delete translator;  // NOLINT(cppcoreguidelines-owning-memory)
  }
}

}  // namespace keepstow
