#include "base/win1251_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "base/win1251.h"

namespace keepstow {
namespace {

// Native bytes (a path, strerror) and UTF-8 never pass for the code page without a conversion
// that says which they are.
static_assert(!std::is_constructible_v<Win1251Text, std::string>);
static_assert(!std::is_constructible_v<Win1251Text, std::string_view>);
static_assert(!std::is_constructible_v<Win1251Text, const char*>);
static_assert(!std::is_convertible_v<int, Win1251Text>);
static_assert(!std::is_convertible_v<Win1251Text, std::string>);
template <typename Left, typename Right>
concept Joins = requires(Left left, Right right) {
  left + right;
};
template <typename Right>
concept Appends = requires(Win1251Text text, Right right) {
  text += right;
};

static_assert(!Joins<Win1251Text, std::string>);
static_assert(!Joins<std::string, Win1251Text>);
static_assert(!Appends<std::string>);
static_assert(!Joins<Win1251Text, const char*>);
static_assert(!Joins<Win1251Text, std::string_view>);
static_assert(!Joins<Win1251Text, char>);
static_assert(Joins<Win1251Text, Win1251Text>);
static_assert(Joins<Win1251Text, const char (&)[6]>);

TEST(Win1251Text, JoinsItsPartsByteForByte) {
  const Win1251Text text = Win1251FromUtf8("Строка ") + Win1251Text(12) + " " +
                           Win1251Text::FromListBytes("\xE0\x98") + Win1251Text(-5);
  EXPECT_EQ(text.Bytes(), "\xD1\xF2\xF0\xEE\xEA\xE0 12 \xE0\x98-5");
}

TEST(Win1251Text, ALibraryMessageKeepsOnlyItsAscii) {
  EXPECT_EQ(Win1251Text::FromAscii("Permission denied\xC3\xA9.").Bytes(), "Permission denied??.");
}

}  // namespace
}  // namespace keepstow
