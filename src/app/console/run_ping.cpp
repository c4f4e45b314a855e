/*
 * Checks the address given to --ping-url and posts the word of a run's start and end to it.
 * PingUrlFault judges the address as typed; SendPing has PingAddress build the one for the stage
 * and opens a new client for each ping, so nothing is carried from one to the next. A ping that
 * fails comes back as text, not as an exception.
 */
#include "app/console/run_ping.h"

#include <chrono>

#include "app/console/console_failure_text.h"
#include "base/ascii_text.h"
#include "base/errors.h"
#include "base/host_name.h"
#include "base/win1251.h"
#include "http/http_client.h"
#include "http/http_url.h"
#include "http/shown_address.h"

namespace keepstow {

namespace {

// A monitoring service that does not answer in this time is not worth holding the run for.
constexpr std::chrono::seconds kPingTimeLimit(10);

std::string Shown(const std::string& url) {
  return Utf8FromWin1251(ShownAddress(url));
}

// substr shortens its count to what the text holds, so an address of fewer than 7 bytes compares
// unequal and needs no length test.
bool StartsWithScheme(const std::string& url) {
  const std::string_view text(url);
  return EqualIgnoringAsciiCase(text.substr(0, 7), "http://") ||
         EqualIgnoringAsciiCase(text.substr(0, 8), "https://");
}

}  // namespace

std::optional<std::string> PingUrlFault(const std::string& url) {
  const std::string bad = "--ping-url: адрес «" + Shown(url) + "» не годится: ";
  if (!StartsWithScheme(url)) return bad + "нужен адрес http:// или https://";
  if (HoldsSpaceOrControlByte(url)) return bad + "в нём пробел или управляющий символ";
  try {
    const HttpUrl parsed = ParseHttpUrl(url);
    if (parsed.host.empty() || !IsReachableHost(parsed.host)) return bad + "нет имени сервера";
  } catch (const KeepstowError&) {
    return bad + "порт не число";
  }
  return std::nullopt;
}

std::string PingAddress(const std::string& url, PingKind kind) {
  if (kind == PingKind::Success) return url;
  // The path ends where the query or the fragment begins (after the host's "//").
  const std::size_t pathEnd = url.find_first_of("?#", url.find("//") + 2);
  std::string path = url.substr(0, pathEnd);
  if (path.ends_with('/')) path.pop_back();
  path += kind == PingKind::Start ? "/start" : "/fail";
  return pathEnd == std::string::npos ? path : path + url.substr(pathEnd);
}

std::optional<std::string> SendPing(const std::string& url, PingKind kind,
                                    const std::string& body) {
  const std::string address = PingAddress(url, kind);
  try {
    HttpClient client(kPingTimeLimit);
    client.SetDeadline(SessionConnection::Clock::now() + kPingTimeLimit);
    client.Post(ParseHttpUrl(address), "text/plain; charset=utf-8", body);
    return std::nullopt;
  } catch (...) {
    return "keepstow-run: внимание: отметка --ping-url на " + Shown(address) +
           " не отправлена: " + FailureOnOneLine();
  }
}

}  // namespace keepstow
