#include "base/win1251.h"

#include <gtest/gtest.h>

namespace keepstow {
namespace {

TEST(Win1251Bytes, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  EXPECT_EQ(Win1251FromUtf8(Utf8FromWin1251(all)).Bytes(), all);
  EXPECT_EQ(Utf8FromWin1251("\x98"), "\xC2\x98");
  EXPECT_EQ(Utf8FromWin1251("\xA8\xB8\xB9\x88"), "Ёё№€");
  EXPECT_EQ(Win1251FromUtf8("Сертификат").Bytes(), "\xD1\xE5\xF0\xF2\xE8\xF4\xE8\xEA\xE0\xF2");
}

TEST(Win1251Bytes, RefusesWhatTheCodePageCannotHoldAndBrokenUtf8) {
  for (const std::string utf8 : {
           "日本",
           "smile 😀",
           "Ω",
           "\xC3\xA9",  // é: Latin-1, not in the code page
           "\xD0",
           "\xC0\xAF",
           "\xED\xA0\x80",
           "\xFF",
           "a\x80",
       }) {
    EXPECT_THROW(Win1251FromUtf8(utf8).Bytes(), UnmappableCharacter) << utf8;
  }
}

}  // namespace
}  // namespace keepstow
