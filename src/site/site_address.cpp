#include "site/site_address.h"

#include <algorithm>
#include <string_view>

#include "base/ascii_text.h"
#include "base/errors.h"
#include "base/win1251.h"

namespace keepstow {

namespace {

[[noreturn]] void Refuse(const std::string& URL, const char* reasonUtf8) {
  throw SiteError(Win1251FromUtf8("Адрес сайта «") + VisibleText(URL) +
                  Win1251FromUtf8("» не подходит: ") + Win1251FromUtf8(reasonUtf8));
}

// Letters of any alphabet (the list's code page puts them above 0x7F), digits, "-", "_", ".".
bool IsHostCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || IsAsciiDigit(c) || IsAsciiLetter(c) || c == '-' || c == '_' || c == '.';
}

// Four decimal parts of 0 to 255; what looks like an address but is none cannot be looked up.
bool IsIpv4Address(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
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
  if (std::all_of(host.begin(), host.end(), [](char c) { return IsAsciiDigit(c) || c == '.'; }) &&
      !IsIpv4Address(host)) {
    Refuse(URL, "неверный IPv4-адрес");
  }
  address.host = host;
  address.networkHost = host;
  return address;
}

}  // namespace keepstow
