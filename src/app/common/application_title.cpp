#include "app/common/application_title.h"

namespace keepstow {

namespace {
// Only the user-interface thread reads or writes it.
QString& StoredTitle() {
  static QString title;
  return title;
}
}  // namespace

QString ApplicationTitle() {
  return StoredTitle();
}

void SetApplicationTitle(const QString& title) {
  StoredTitle() = title;
}

}  // namespace keepstow
