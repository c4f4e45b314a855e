#include "sitelist/native_path.h"

#include <QFile>

#include "sitelist/win1251.h"

namespace keepstow {

std::string NativePath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

std::string NativeFileName(std::string_view win1251) {
  return NativePath(FromWin1251(win1251));
}

Win1251Text PathForDisplay(const std::string& nativePath) {
  return ToWin1251ForDisplay(QFile::decodeName(QByteArray::fromStdString(nativePath)));
}

}  // namespace keepstow
