#include "panel/panel_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "base/win1251.h"

namespace keepstow {
namespace {

// The login goes in UTF-8, percent-encoded: letters of the list's code page become their UTF-8
// bytes, while an ASCII login and password make exactly the request they always made.
TEST(PanelRequests, AreBuiltFromTheOriginAndTheEncodedLogin) {
  struct Case {
    PanelOrigin origin;
    std::string login, password;  // UTF-8 here, Windows-1251 in the list
    std::string login_url;
  };
  const Case cases[] = {
      {{false, "site.ru", 2082}, "a b", "c&d", "http://site.ru:2082/login/?user=a%20b&pass=c%26d"},
      {{true, "site.ru", 2083}, "a", "b", "https://site.ru:2083/login/?user=a&pass=b"},
      {{true, "xn--80aswg.xn--p1ai", 8443},
       "u",
       "p=1?#",
       "https://xn--80aswg.xn--p1ai:8443/login/?user=u&pass=p%3D1%3F%23"},
      {{false, "site.ru", 2082},
       "Вася",
       "пароль",
       "http://site.ru:2082/login/"
       "?user=%D0%92%D0%B0%D1%81%D1%8F&pass=%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login_url);
    EXPECT_EQ(LoginRequest(c.origin, Win1251FromUtf8(c.login), Win1251FromUtf8(c.password)).Text(),
              c.login_url);
    const std::string origin = c.login_url.substr(0, c.login_url.find("/login/"));
    EXPECT_EQ(BackupRequest(c.origin).Text(), origin + "/getbackup/backup.tar.gz");
  }
}

}  // namespace
}  // namespace keepstow
