#include "base/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace keepstow {
namespace {

TEST(ControlBytes, EachRuleRefusesExactlyItsBytes) {
  struct Case {
    std::string text;
    bool controlByte;         // below the space, or DEL
    bool byteBelowSpace;      // below the space only
    bool spaceOrControlByte;  // up to the space, or DEL
  };
  const Case cases[] = {
      {"", false, false, false},
      {"site.example/path", false, false, false},
      {"a b", false, false, true},
      {"a\tb", true, true, true},
      {"line\r\n", true, true, true},
      {std::string("a\0b", 3), true, true, true},
      {"\x1F", true, true, true},
      {"\x7F", true, false, true},
      // The code page's letters and its undefined 0x98 are not control bytes here.
      {"\xF1\xE0\xE9\xF2", false, false, false},
      {"\x80\x98\xFF", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(HoldsControlByte(c.text), c.controlByte);
    EXPECT_EQ(HoldsByteBelowSpace(c.text), c.byteBelowSpace);
    EXPECT_EQ(HoldsSpaceOrControlByte(c.text), c.spaceOrControlByte);
  }
}

// Bytes above 0x7F are Windows-1251 letters: no locale may fold or count them.
TEST(AsciiText, DigitsAndCaseStayInsideAscii) {
  EXPECT_EQ(AsciiLowered("Content-TYPE 09 \xC0\xDF\xA8"), "content-type 09 \xC0\xDF\xA8");
  EXPECT_TRUE(EqualIgnoringAsciiCase("Set-Cookie", "sET-cOOKIE"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("\xC0", "\xE0"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("Host", "Hosts"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("[", "{"));

  EXPECT_TRUE(AllAsciiDigits("0123456789"));
  for (const std::string text : {"", "12a", " 1", "\xB2", "1.5"}) {
    EXPECT_FALSE(AllAsciiDigits(text)) << text;
  }
  for (const char c : {'0', '9', 'a', 'f'}) EXPECT_TRUE(IsLowerHexDigit(c)) << c;
  for (const char c : {'A', 'F', 'g', '/', ':'}) EXPECT_FALSE(IsLowerHexDigit(c)) << c;
  for (const char c : {'A', 'F', 'a', '7'}) EXPECT_TRUE(IsHexDigit(c)) << c;
  for (const char c : {'G', '@', '`', '\xC0'}) EXPECT_FALSE(IsHexDigit(c)) << c;
  for (const char c : {'@', '[', '`', '{', '\xC0', '5'}) EXPECT_FALSE(IsAsciiLetter(c)) << c;
}

}  // namespace
}  // namespace keepstow
