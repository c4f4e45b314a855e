#include "site/site_address.h"

#include <algorithm>
#include <string_view>

#include "base/ascii_text.h"
#include "base/errors.h"
#include "base/host_name.h"
#include "base/win1251.h"
#include "site/ascii_host_name.h"

namespace keepstow {

namespace {

Win1251Text RefusalStart(const std::string& URL) {
  return Win1251FromUtf8("Адрес сайта «") + VisibleText(URL) + Win1251FromUtf8("» не подходит: ");
}

[[noreturn]] void Refuse(const std::string& URL, const char* reasonUtf8) {
  throw SiteError(RefusalStart(URL) + Win1251FromUtf8(reasonUtf8));
}

// Letters of any alphabet (the list's code page puts them above 0x7F), digits, "-", "_", ".".
bool IsHostCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || IsAsciiDigit(c) || IsAsciiLetter(c) || c == '-' || c == '_' || c == '.';
}

// Every label (a final "." aside) is a number: the host is written as an IPv4 address.
bool AllLabelsAreNumbers(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot - start);
    if (!EndsInNumber(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The host as the network takes it: an address as written, a name in its ASCII form. Whatever
// a resolver could read otherwise than the user means is refused.
std::string NetworkHostOf(const std::string& URL, const std::string& host) {
  if (const std::optional<Ipv4Bytes> address = StrictIpv4Address(host)) {
    if ((*address)[0] == 0) {
      Refuse(URL, "адреса 0.0.0.0–0.255.255.255 не принадлежат ни одному серверу");
    }
    if (!IsServerAddress(*address)) {
      Refuse(URL, "255.255.255.255 — широковещательный адрес, а не адрес сервера");
    }
    return host;
  }
  if (AllLabelsAreNumbers(host)) {
    Refuse(URL,
           "неверный IPv4-адрес; нужны четыре десятичных числа от 0 до 255 через точку, "
           "без ведущих нулей");
  }
  if (EndsInNumber(host)) {
    Refuse(URL, "имя сервера оканчивается числом; так пишется только IPv4-адрес");
  }
  if (IsLookupName(host)) return host;
  const AsciiHostName converted = ToAsciiHostName(Utf8FromWin1251(host));
  if (!converted.failure.empty()) {
    throw SiteError(RefusalStart(URL) +
                    Win1251FromUtf8("международное имя сервера нельзя перевести в латиницу по "
                                    "правилам IDNA (") +
                    Win1251Text::FromAscii(converted.failure) + ")");
  }
  // What the mapping made of the letters (a "№" becomes "no") must be a name as well.
  if (!IsLookupName(converted.name)) {
    throw SiteError(RefusalStart(URL) + Win1251FromUtf8("имя сервера в латинице (") +
                    Win1251Text::FromAscii(converted.name) +
                    Win1251FromUtf8(") не годится для сети"));
  }
  return converted.name;
}

std::uint16_t ParsePort(const std::string& URL, std::string_view text) {
  const bool digits =
      !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), IsAsciiDigit);
  const int value = digits ? std::stoi(std::string(text)) : 0;
  if (value < 1 || value > 65535) Refuse(URL, "порт должен быть числом от 1 до 65535");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

SiteAddress ParseSiteAddress(const std::string& URL) {
  SiteAddress address;
  address.text = URL;
  std::string_view rest = URL;
  if (HoldsSpaceOrControlByte(rest)) {
    Refuse(URL, "в адресе есть пробелы или управляющие символы");
  }
  if (const std::size_t schemeEnd = rest.find("://"); schemeEnd != std::string_view::npos) {
    const std::string_view scheme = rest.substr(0, schemeEnd);
    if (EqualIgnoringAsciiCase(scheme, "http")) {
      address.scheme = SiteScheme::Http;
    } else if (EqualIgnoringAsciiCase(scheme, "https")) {
      address.scheme = SiteScheme::Https;
    } else {
      Refuse(URL, "адрес может начинаться только с http:// или https://");
    }
    rest.remove_prefix(schemeEnd + 3);
  }
  // What a browser's address bar shows ends with one "/": the panel's root, no path.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.find_first_of("?#") != std::string_view::npos) {
    Refuse(URL, "в адресе есть запрос (\"?\" или \"#\"); нужно только имя сервера");
  }
  if (rest.find('/') != std::string_view::npos) {
    Refuse(URL, "в адресе есть путь; нужно только имя сервера");
  }
  if (rest.find('@') != std::string_view::npos) {
    Refuse(URL, "в адресе есть имя пользователя (\"@\"); логин указывается отдельно");
  }
  const std::size_t colon = rest.find(':');
  const std::string_view host = rest.substr(0, colon);
  if (host.empty()) Refuse(URL, "не указано имя сервера");
  if (!std::all_of(host.begin(), host.end(), IsHostCharacter)) {
    Refuse(URL, "в имени сервера есть недопустимые символы");
  }
  if (colon != std::string_view::npos) address.port = ParsePort(URL, rest.substr(colon + 1));
  address.host = host;
  address.networkHost = NetworkHostOf(URL, address.host);
  return address;
}

}  // namespace keepstow
