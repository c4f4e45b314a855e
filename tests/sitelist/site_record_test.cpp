/*
 * Checks how a line of fixed-width columns is cut up and read as a site record. FieldAt cuts one
 * column and trims it, PadField makes a column of an exact width, and RecordFromLine is fed lines
 * glued together from PadField's output, so its test leans on the padding checked just before it.
 */
#include "sitelist/site_record.h"

#include <gtest/gtest.h>

namespace keepstow {
namespace {

TEST(FieldAt, CutsAndTrimsControlBytesButKeepsCyrillic) {
  struct Case {
    std::string line;
    // The start is counted from 1: in "abcdef", 3 and 2 give "cd".
    std::size_t from, count;
    std::string expected;
  };
  // These bytes are negative where char is signed, so a trim that compared plain chars with the
  // blank would eat them.
  const std::string cyrillic = "\xF1\xE0\xE9\xF2";  // "сайт"
  const Case cases[] = {
      {"  a.ru \t", 1, 80, "a.ru"},
      {std::string("\x01\x1F x\0\x20", 6), 1, 80, "x"},
      {cyrillic + "  ", 1, 80, cyrillic},
      {" " + cyrillic, 1, 80, cyrillic},
      {"abcdef", 3, 2, "cd"},
      {"abc", 4, 5, ""},     // starts past the end
      {"abc", 2, 80, "bc"},  // reaches past the end
      {"", 1, 80, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldAt(c.line, c.from, c.count), c.expected) << c.line;
}

TEST(PadField, PadsWithBlanksOrCuts) {
  EXPECT_EQ(PadField("ab", 5), "ab   ");
  EXPECT_EQ(PadField("abcdef", 4), "abcd");
  EXPECT_EQ(PadField("", 3), "   ");
}

TEST(RecordFromLine, ReadsTheThreeColumnsLeniently) {
  const std::string full = PadField("a.ru", 80) + PadField("admin", 40) + PadField("secret", 40);
  EXPECT_EQ(RecordFromLine(full),
            (SiteRecord{Win1251Text("a.ru"), Win1251Text("admin"), Win1251Text("secret")}));
  EXPECT_EQ(RecordFromLine(full + "tail past column 160"),
            (SiteRecord{Win1251Text("a.ru"), Win1251Text("admin"), Win1251Text("secret")}));

  // 80 + 20 = 100 bytes: the second column stops halfway and the third is absent, which must read
  // as empty.
  const std::string hundred = PadField("b.ru", 80) + PadField("  login-in-20", 20);
  ASSERT_EQ(hundred.size(), 100u);
  EXPECT_EQ(RecordFromLine(hundred),
            (SiteRecord{Win1251Text("b.ru"), Win1251Text("login-in-20"), Win1251Text("")}));

  EXPECT_EQ(RecordFromLine("x.ru"),
            (SiteRecord{Win1251Text("x.ru"), Win1251Text(""), Win1251Text("")}));
  EXPECT_EQ(RecordFromLine(""), (SiteRecord{}));
}

}  // namespace
}  // namespace keepstow
