/*
 * Checks how a caught exception becomes the console's error text and the summary line of a failed
 * site. The functions under test get the site but no exception argument, so they are called inside
 * a catch block, while the exception is still the current one. Each case throws a real error and
 * compares the whole text.
 */
#include "app/console/console_failure_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "base/errors.h"
#include "sitelist/win1251.h"
#include "support/listed_sites.h"

namespace keepstow {
namespace {

// No site and a site with an empty address are different cases: the first passes nullptr, the
// second a listed entry whose address is "". The list is built either way, and the pointer into it
// is used only while it lives.
std::string TextFor(const std::function<void()>& raise, const std::optional<std::string>& site) {
  const std::vector<ListedSite> listed = testing::ListedSites({{site.value_or(""), "u"}});
  try {
    raise();
  } catch (...) {
    return ConsoleFailureText(site ? &listed.front() : nullptr);
  }
  // A case whose function forgets to throw fails with this readable text.
  return "nothing raised";
}

// The site goes in front of the message unless the message names it already, and a file error
// brings its path along. CR LF comes out as LF. The text ends with one full stop: "Host not
// found." keeps its own, while "tar.gz" gains one.
TEST(ConsoleFailureText, ABareMessageGetsItsSiteAndFile) {
  const std::string site = "сайт.рф";
  const struct {
    const char* what;
    std::function<void()> raise;
    std::optional<std::string> site;
    std::string text;
  } cases[] = {
      {"a file error of a site",
       [] { throw FileError::FromErrno(ENOSPC, "/srv/Бэкапы/backup_сайт.рф.part"); }, site,
       "сайт.рф: /srv/Бэкапы/backup_сайт.рф.part: Disk full.\n"},
      {"a network error of a site",
       [] { throw KeepstowError("Socket Error # 10061\r\nConnection refused."); }, site,
       "сайт.рф: Socket Error # 10061\nConnection refused.\n"},
      {"a file error before any site", [] { throw FileError::FromErrno(EIO, "/srv/sites.ini"); },
       std::nullopt, "/srv/sites.ini: I/O error 5.\n"},
      {"a message that names its site already",
       [] { throw SiteError(Win1251FromUtf8("Сайт a.ru прислал не архив tar.gz")); }, "a.ru",
       "Сайт a.ru прислал не архив tar.gz.\n"},
      {"an error of the record with an empty address",
       [] { throw KeepstowError("Host not found."); }, "", "Host not found.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextFor(c.raise, c.site), c.text) << c.what;
}

// The message names a.ru, yet the prefix is still expected here: with two accounts on one address,
// only the login tells which of them failed.
TEST(ConsoleFailureText, TwoAccountsOnOneAddressAreNamedWithTheirLogins) {
  const std::vector<ListedSite> sites = testing::ListedSites({{"a.ru", "anna"}, {"a.ru", "bob"}});
  try {
    throw SiteError(Win1251FromUtf8("Сайт a.ru прислал не архив tar.gz"));
  } catch (...) {
    EXPECT_EQ(ConsoleFailureText(&sites[1]), "a.ru (bob): Сайт a.ru прислал не архив tar.gz.\n");
    EXPECT_EQ(FailedSiteLine(sites[1]), "  a.ru (bob): Сайт a.ru прислал не архив tar.gz.");
  }
}

// The summary form is indented by two spaces and has no line end of its own. CR LF becomes a
// single space, and the escape character in a path becomes "?". The last message speaks of the
// site's address without giving it, so the site is still put in front.
TEST(ConsoleFailureText, TheSummaryLineOfAFailedSite) {
  const struct {
    std::function<void()> raise;
    std::string line;
  } cases[] = {
      {[] { throw KeepstowError("Socket Error # 10060\r\nConnection timed out."); },
       "  сайт.рф: Socket Error # 10060 Connection timed out."},
      {[] { throw FileError::FromErrno(ENOSPC, "/srv/\x1b[2J.part"); },
       "  сайт.рф: /srv/?[2J.part: Disk full."},
      {[] {
         throw SiteError(Win1251FromUtf8(
             "Адрес сайта в строке 2 файла sites.ini содержит управляющие символы"));
       },
       "  сайт.рф: Адрес сайта в строке 2 файла sites.ini содержит управляющие символы."},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
    } catch (...) {
      EXPECT_EQ(FailedSiteLine(testing::ListedSites({{"сайт.рф", "u"}}).front()), c.line);
    }
  }
}

}  // namespace
}  // namespace keepstow
