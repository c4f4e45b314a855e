#include "site/site_address.h"

#include <gtest/gtest.h>

#include "base/win1251.h"
#include "folder/archive_names.h"
#include "support/failure_of.h"

namespace keepstow {
namespace {

using testing::FailureOf;

struct Accepted {
  const char* written;
  SiteScheme scheme;
  const char* host;
  std::uint16_t port;       // the one the panel is reached on
  const char* archiveName;  // the site's part of its archive name
};

TEST(SiteAddress, FormsTheListAccepts) {
  const SiteScheme unstated = SiteScheme::Unstated, http = SiteScheme::Http,
                   https = SiteScheme::Https;
  const Accepted cases[] = {
      {"Site.RU", unstated, "Site.RU", 2082, "Site.RU"},
      {"site.ru/", unstated, "site.ru", 2082, "site.ru"},
      {"site.ru:2082", unstated, "site.ru", 2082, "site.ru"},
      {"site.ru:8082", unstated, "site.ru", 8082, "site.ru_8082"},
      {"http://site.ru", http, "site.ru", 2082, "site.ru"},
      {"HTTP://site.ru:2082/", http, "site.ru", 2082, "site.ru"},
      {"http://site.ru:2083", http, "site.ru", 2083, "site.ru_2083"},
      {"https://site.ru", https, "site.ru", 2083, "site.ru"},
      {"HttpS://site.ru:2083", https, "site.ru", 2083, "site.ru"},
      {"https://site.ru:8443/", https, "site.ru", 8443, "site.ru_8443"},
      {"127.0.0.1:65535", unstated, "127.0.0.1", 65535, "127.0.0.1_65535"},
      {"my_host-1.example", unstated, "my_host-1.example", 2082, "my_host-1.example"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.written);
    const SiteAddress address = ParseSiteAddress(c.written);
    EXPECT_EQ(address.scheme, c.scheme);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.Port(), c.port);
    EXPECT_EQ(ArchiveSiteName(c.written), c.archiveName);
  }
  // Letters of the list's code page are part of a name.
  EXPECT_EQ(ArchiveSiteName(Win1251FromUtf8("https://сайт.рф/").Bytes()),
            Win1251FromUtf8("сайт.рф").Bytes());
}

TEST(SiteAddress, RefusesWhatCannotBeAPanelAddressNamingIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.ru/login", "в адресе есть путь; нужно только имя сервера"},
      {"https://example.ru//", "в адресе есть путь; нужно только имя сервера"},
      {"example.ru/?a=1", "в адресе есть запрос (\"?\" или \"#\"); нужно только имя сервера"},
      {"example.ru#top", "в адресе есть запрос (\"?\" или \"#\"); нужно только имя сервера"},
      {"admin@example.ru", "в адресе есть имя пользователя (\"@\"); логин указывается отдельно"},
      {"http://", "не указано имя сервера"},
      {"https://:2083", "не указано имя сервера"},
      {"/", "не указано имя сервера"},
      {"example.ru:0", "порт должен быть числом от 1 до 65535"},
      {"example.ru:65536", "порт должен быть числом от 1 до 65535"},
      {"example.ru:", "порт должен быть числом от 1 до 65535"},
      {"example.ru:2082:2082", "порт должен быть числом от 1 до 65535"},
      {"https://example.ru:-1", "порт должен быть числом от 1 до 65535"},
      {"ftp://example.ru", "адрес может начинаться только с http:// или https://"},
      {"example ru", "в адресе есть пробелы или управляющие символы"},
      {" example.ru", "в адресе есть пробелы или управляющие символы"},
      {"exa\rmple.ru", "в адресе есть пробелы или управляющие символы"},
      {"[::1]", "в имени сервера есть недопустимые символы"},
      {"exa%6dple.ru", "в имени сервера есть недопустимые символы"},
      {"256.1.1.1", "неверный IPv4-адрес"},
      {"127.0.0", "неверный IPv4-адрес"},
  };
  for (const auto& [written, reason] : cases) {
    // A control byte is shown as "?" so that the message cannot move a terminal's cursor.
    std::string shown = written;
    for (char& c : shown) c = c == '\r' ? '?' : c;
    EXPECT_EQ(FailureOf([&] { ParseSiteAddress(written); }),
              Win1251FromUtf8("Адрес сайта «" + shown + "» не подходит: " + reason).Bytes())
        << written;
  }
}

}  // namespace
}  // namespace keepstow
