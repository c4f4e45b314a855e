/*
 * Thin conversions where paths meet the file system: Qt or list text becomes native bytes, native
 * bytes become message text.
 */
#include "sitelist/native_path.h"

#include <QFile>

#include "sitelist/win1251.h"

namespace keepstow {

std::string NativePath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

std::string NativeFileName(std::string_view win1251) {
  return Utf8FromWin1251(win1251);
}

Win1251Text PathForDisplay(const std::string& nativePath) {
  return Win1251ForDisplay(nativePath);
}

}  // namespace keepstow
