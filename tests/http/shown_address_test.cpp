/*
 * Pins down what may be shown of a request address. Each URL goes through ShownAddress and is
 * compared as Windows-1251 bytes with the expected text, since the result holds bytes of that code
 * page and the test source is UTF-8. WithoutQueryOf then gets a parsed URL and a server's status
 * line, and has to remove that URL's query wherever the line quotes it.
 */
#include "http/shown_address.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/win1251.h"
#include "http/http_url.h"

namespace keepstow {
namespace {

std::string Win1251(const std::string& utf8) {
  return Win1251FromUtf8(utf8).Bytes();
}

TEST(ShownAddress, KeepsEverythingButTheQueryAndTheUserInfo) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://site.ru:2082/login/?user=u&pass=p", "http://site.ru:2082/login/?…"},
      {"https://u:p@site.ru/login/?user=u&pass=p#top", "https://site.ru/login/?…"},
      {"HTTP://u:p@site.ru", "HTTP://site.ru"},
      {"http://u@site.ru:81?pass=p", "http://site.ru:81?…"},
      {"http://site.ru/a@b/c", "http://site.ru/a@b/c"},
      {"http://site.ru/archive.tar.gz#pass=p", "http://site.ru/archive.tar.gz"},
      {"/login/?pass=p", "/login/?…"},
      {"next#x?pass=p", "next"},
      {"/next\r\nX: 1?pass=p", "/next??X: 1?…"},
      {"?", "?…"},
  };
  // CR and LF each come out as a question mark, so an address stays on one line.
  for (const auto& [url, shown] : cases) {
    EXPECT_EQ(ShownAddress(url).Bytes(), Win1251(shown)) << url;
  }
  // A status line may quote the request it answers.
  const std::string query = "user=u&pass=s3cret";
  const HttpUrl login = ParseHttpUrl("http://site.ru/login/?" + query);
  EXPECT_EQ(WithoutQueryOf(login, "400 Bad request /login/?" + query + " (" + query + ")"),
            Win1251("400 Bad request /login/?… (…)"));
  // With an empty query there is nothing to look for, so the line comes back unchanged.
  EXPECT_EQ(WithoutQueryOf(ParseHttpUrl("http://site.ru/login/?"), "400 ?"), "400 ?");
}

}  // namespace
}  // namespace keepstow
