/*
 * Checks how a site address from the list is parsed: one table holds accepted forms with the
 * fields each must yield, the other refused forms with the exact reason. Both are written in UTF-8
 * and converted to Windows-1251 before the call, because the parser works in the list's encoding;
 * networkHost is compared unconverted since it is plain ASCII. The accepted rows also go through
 * ArchiveSiteName, so a parsing change that would rename archives shows up here.
 */
#include "site/site_address.h"

#include <gtest/gtest.h>

#include "base/win1251.h"
#include "folder/archive_names.h"
#include "support/failure_of.h"

namespace keepstow {
namespace {

using testing::FailureOf;

// Rows are filled by position, so the order of the fields must match the braces in the table.
struct Accepted {
  std::string written;  // UTF-8 here, Windows-1251 in the list
  SiteScheme scheme;
  std::string host;  // as written
  std::string networkHost;
  // Set even when the address states no port: 2082 for http or no scheme, 2083 for https.
  std::uint16_t port;       // the one the panel is reached on
  std::string archiveName;  // the site's part of its archive name
};

TEST(SiteAddress, FormsTheListAccepts) {
  // Unstated shares port 2082 with Http, yet the parser has to report that no scheme was written.
  const SiteScheme unstated = SiteScheme::Unstated, http = SiteScheme::Http,
                   https = SiteScheme::Https;
  // A single closing slash is dropped while a closing dot stays part of the host. The scheme is
  // matched in any letter case, and an ASCII host keeps the case it was typed in.
  const Accepted cases[] = {
      {"Site.RU", unstated, "Site.RU", "Site.RU", 2082, "Site.RU"},
      {"site.ru/", unstated, "site.ru", "site.ru", 2082, "site.ru"},
      {"site.ru.", unstated, "site.ru.", "site.ru.", 2082, "site.ru."},
      {"site.ru:2082", unstated, "site.ru", "site.ru", 2082, "site.ru"},
      {"site.ru:8082", unstated, "site.ru", "site.ru", 8082, "site.ru_8082"},
      {"http://site.ru", http, "site.ru", "site.ru", 2082, "site.ru"},
      {"HTTP://site.ru:2082/", http, "site.ru", "site.ru", 2082, "site.ru"},
      {"http://site.ru:2083", http, "site.ru", "site.ru", 2083, "site.ru_2083"},
      {"https://site.ru", https, "site.ru", "site.ru", 2083, "site.ru"},
      {"HttpS://site.ru:2083", https, "site.ru", "site.ru", 2083, "site.ru"},
      {"https://site.ru:8443/", https, "site.ru", "site.ru", 8443, "site.ru_8443"},
      {"127.0.0.1:65535", unstated, "127.0.0.1", "127.0.0.1", 65535, "127.0.0.1_65535"},
      {"10.200.0.255", unstated, "10.200.0.255", "10.200.0.255", 2082, "10.200.0.255"},
      {"255.255.255.254", unstated, "255.255.255.254", "255.255.255.254", 2082, "255.255.255.254"},
      {"my_host-1.example", unstated, "my_host-1.example", "my_host-1.example", 2082,
       "my_host-1.example"},
      // A number ahead of the last label makes no address of a name.
      {"0x7f.example", unstated, "0x7f.example", "0x7f.example", 2082, "0x7f.example"},
      {"1.2.3.4a", unstated, "1.2.3.4a", "1.2.3.4a", 2082, "1.2.3.4a"},
      // An international name keeps its letters in the list and the archive's name; the
      // network gets its ASCII form, lower case and all.
      {"мойсайт.рф", unstated, "мойсайт.рф", "xn--80arbjktj.xn--p1ai", 2082, "мойсайт.рф"},
      {"https://САЙТ.РФ:8443", https, "САЙТ.РФ", "xn--80aswg.xn--p1ai", 8443, "САЙТ.РФ_8443"},
      {"Ёж.site.ru", unstated, "Ёж.site.ru", "xn--f1a7c.site.ru", 2082, "Ёж.site.ru"},
      {"сайт№1.рф", unstated, "сайт№1.рф", "xn--no1-5cd9b6bj.xn--p1ai", 2082, "сайт№1.рф"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string written = Win1251FromUtf8(c.written).Bytes();
    const SiteAddress address = ParseSiteAddress(written);
    // The text keeps everything typed, including the scheme, slash and port that the host leaves
    // out.
    EXPECT_EQ(address.text, written);
    EXPECT_EQ(address.scheme, c.scheme);
    EXPECT_EQ(address.host, Win1251FromUtf8(c.host).Bytes());
    EXPECT_EQ(address.networkHost, c.networkHost);
    EXPECT_EQ(address.Port(), c.port);
    // Takes the written text rather than the parsed address, so it has to reach the same host and
    // port from the raw bytes.
    EXPECT_EQ(ArchiveSiteName(written), Win1251FromUtf8(c.archiveName).Bytes());
  }
}

TEST(SiteAddress, RefusesWhatCannotBeAPanelAddressNamingIt) {
  const std::string badIpv4 =
      "неверный IPv4-адрес; нужны четыре десятичных числа от 0 до 255 через точку, без ведущих "
      "нулей";
  // Applies when the last label is a number but the name has other labels that are not: `site.123`
  // gets this, while `127.0.0` and `0x7f`, numeric throughout, get badIpv4.
  const std::string endsInNumber = "имя сервера оканчивается числом; так пишется только IPv4-адрес";
  const std::string noServer = "адреса 0.0.0.0–0.255.255.255 не принадлежат ни одному серверу";
  // Stops at the open parenthesis; the rows that use it add the detail and close it.
  const std::string idna =
      "международное имя сервера нельзя перевести в латиницу по правилам IDNA (";
  const std::pair<std::string, std::string> cases[] = {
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
      // An address has one way to be written; what a resolver would read otherwise (in
      // another base, or with parts left out) is no address of ours.
      {"256.1.1.1", badIpv4},
      {"127.0.0", badIpv4},
      {"127.1", badIpv4},
      {"0x7f.0.70.30", badIpv4},
      {"0x7f", badIpv4},
      {"2130706433", badIpv4},
      {"01.1.1.1", badIpv4},
      {"127.0.70.036", badIpv4},
      {"http://127.0.0.1.:2082", badIpv4},
      {"1.2.3.4.5", badIpv4},
      {"site.123", endsInNumber},
      {"example.0x10", endsInNumber},
      {"сайт.123", endsInNumber},
      {"0.0.0.0", noServer},
      {"0.1.2.3:2083", noServer},
      {"255.255.255.255", "255.255.255.255 — широковещательный адрес, а не адрес сервера"},
      {"a…b.рф", idna + "string contains a disallowed character)"},
      {"-сайт.рф", idna + "string start/ends with forbidden hyphen)"},
  };
  for (const auto& [written, reason] : cases) {
    // A control byte is shown as "?" so that the message cannot move a terminal's cursor.
    std::string shown = written;
    // CR is the one control byte in the table, so `exa\rmple.ru` is expected back as
    // `exa?mple.ru`.
    for (char& c : shown) c = c == '\r' ? '?' : c;
    // The whole sentence is compared, so the quoted address must appear as typed, without trimming
    // or a change of case.
    EXPECT_EQ(FailureOf([&] { ParseSiteAddress(Win1251FromUtf8(written).Bytes()); }),
              Win1251FromUtf8("Адрес сайта «" + shown + "» не подходит: " + reason).Bytes())
        << written;
  }
}

}  // namespace
}  // namespace keepstow
