/*
 * Checks the conversion between Unicode text and windows-1251 bytes in both directions: by known
 * samples, by a round trip of the byte values 1 to 255, and against Qt's decoder. Text the code
 * page has no place for must raise UnmappableCharacter.
 */
#include "sitelist/win1251.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

namespace keepstow {
namespace {

TEST(Win1251, RoundTripsCyrillicAndAscii) {
  const QString text = QStringLiteral("Пароль Ёж ё №1 a&b");
  const std::string bytes = ToWin1251(text).Bytes();
  // The literal is split after \xB9 because a hex escape takes in every hex digit that follows,
  // and the 1 would become part of it.
  EXPECT_EQ(bytes, "\xCF\xE0\xF0\xEE\xEB\xFC \xA8\xE6 \xB8 \xB9" "1 a&b");
  EXPECT_EQ(FromWin1251(bytes), text);
  EXPECT_EQ(Win1251FromUtf8("Сайт").Bytes(), "\xD1\xE0\xE9\xF2");
  EXPECT_EQ(Utf8FromWin1251("\xD1\xE0\xE9\xF2"), "Сайт");
}

TEST(Win1251, EveryByteRoundTrips) {
  // Byte 0x98 has no character assigned in windows-1251, yet it has to survive the trip too.
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  EXPECT_EQ(ToWin1251(FromWin1251(all)).Bytes(), all);
}

// Our table against Qt's own converter, byte for byte.
TEST(Win1251, DecodesEveryByteAsQtsConverterDoes) {
  QStringDecoder decoder("windows-1251");
  for (int byte = 1; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_EQ(FromWin1251(std::string(1, c)), decoder(QByteArrayView(&c, 1))) << byte;
  }
}

TEST(Win1251, RefusesWhatTheCodePageCannotHold) {
  // 0xD800 is half of a surrogate pair and no character by itself.
  for (const QString& text : {QStringLiteral("日本"), QStringLiteral("smile 😀"), QStringLiteral("Ω"),
                             QString(QChar(0xD800))}) {
    EXPECT_THROW(ToWin1251(text).Bytes(), UnmappableCharacter) << text.toStdString();
  }
}

}  // namespace
}  // namespace keepstow
