/*
 * Checks that the system's message for an errno value arrives as windows-1251 bytes, whatever
 * language and encoding the process locale uses. Each case first puts a LocaleScope in place, then
 * asks for the text, and the scope's destructor puts the former locale back, also when an ASSERT
 * leaves the test early.
 */
#include "base/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "sitelist/win1251.h"

namespace keepstow {
namespace {

// Switches the whole process to a locale for one scope, as the program's own start does.
class LocaleScope {
 public:
  // A null name only asks for the current locale. The answer is copied into a string because the
  // next setlocale call may overwrite the buffer it points to.
  explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    available_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  bool Available() const { return available_; }

 private:
  std::string saved_;
  bool available_ = false;
};

TEST(SystemErrorText, ComesInTheUsersLanguageAsWindows1251) {
  const struct {
    const char* locale;
    int err;
    const char* utf8;
  } cases[] = {
      {"C", EISDIR, "Is a directory"},
      {"ru_RU.UTF-8", EISDIR, "Это каталог"},
      {"ru_RU.UTF-8", ENOSPC, "На устройстве не осталось свободного места"},
      // Not every locale is UTF-8: the text is decoded by the locale's own encoding.
      {"ru_RU.KOI8-R", EISDIR, "Это каталог"},
      {"ru_RU.CP1251", ECONNREFUSED, "В соединении отказано"},
  };
  for (const auto& c : cases) {
    // Must stand before the SystemErrorText call, since the locale in force at that moment picks
    // the language.
    const LocaleScope locale(c.locale);
    ASSERT_TRUE(locale.Available()) << c.locale << " is not installed (locales-all)";
    EXPECT_EQ(SystemErrorText(c.err).Bytes(), Win1251FromUtf8(c.utf8).Bytes()) << c.locale;
  }
}

TEST(SystemErrorText, ACharacterTheCodePageLacksShowsAsAQuestionMark) {
  const LocaleScope locale("ja_JP.UTF-8");
  ASSERT_TRUE(locale.Available());
  const std::string japanese = std::strerror(EISDIR);
  // Without the translation strerror falls back to English, which has no character to replace, and
  // the question mark check below would fail for a misleading reason.
  ASSERT_NE(japanese, "Is a directory")
      << "the Japanese system messages are not installed (libc-l10n)";
  const std::string text = SystemErrorText(EISDIR).Bytes();
  EXPECT_EQ(text, ToWin1251ForDisplay(QString::fromUtf8(japanese.c_str())).Bytes());
  EXPECT_NE(text.find('?'), std::string::npos);
}

}  // namespace
}  // namespace keepstow
