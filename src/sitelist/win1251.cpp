#include "sitelist/win1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace keepstow {

namespace {
constexpr const char* kCodec = "windows-1251";
}

QString FromWin1251(std::string_view bytes) {
  QStringDecoder decoder(kCodec);
  QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decoder.hasError()) {
    // Every byte decodes (0x98, which the code page leaves undefined, as U+0098, and back):
    // an error here means the converter itself is missing.
    throw UnmappableCharacter("The Windows-1251 converter is not available");
  }
  return text;
}

std::string ToWin1251(const QString& text) {
  QStringEncoder encoder(kCodec);
  const QByteArray bytes = encoder(text);
  if (encoder.hasError()) {
    throw UnmappableCharacter(
        Win1251FromUtf8("Текст содержит символы, которые нельзя сохранить в кодировке Windows-1251"));
  }
  return bytes.toStdString();
}

std::string ToWin1251ForDisplay(const QString& text) {
  try {
    return ToWin1251(text);
  } catch (const UnmappableCharacter&) {
    std::string bytes;
    for (const QChar c : text) {
      try {
        bytes += ToWin1251(QString(c));
      } catch (const UnmappableCharacter&) {
        bytes += '?';
      }
    }
    return bytes;
  }
}

std::string Win1251FromUtf8(std::string_view utf8) {
  return ToWin1251(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string Utf8FromWin1251(std::string_view bytes) {
  return FromWin1251(bytes).toUtf8().toStdString();
}

}  // namespace keepstow
