#pragma once

class QApplication;

namespace keepstow {

// Qt's own texts (a field's menu, a standard button no box of ours names itself) in Russian,
// the program's language whatever the desktop's. Nothing changes where Debian's
// qt6-translations-l10n is not installed: the program's own texts are Russian regardless.
void LoadQtTranslations(QApplication& application);

}  // namespace keepstow
