// The login request carries the password in its query, and panels (or the web servers in
// front of them) copy a request's target into their answers: a Location, a status line. No
// failure message may repeat it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/win1251.h"
#include "panel/control_panel_session.h"
#include "support/failure_of.h"
#include "support/panel_calls.h"
#include "support/scripted_peer.h"
#include "support/test_certificates.h"

namespace keepstow {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::FailureOf;
using testing::ScriptedPeer;
using testing::SignIn;

// Letters and digits only, so percent-encoding leaves the password unchanged and a plain search of
// the failure text would find it. For the login "u" the query is "user=u&pass=s3cret".
const std::string kPassword = "s3cret";
const std::string kQuery = "user=u&pass=" + kPassword;

// The zero Content-Length completes the answer at its blank line, so the client can follow the
// redirection without waiting for a body.
std::string Moved(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// Failure texts are compared as Windows-1251 bytes while this source is UTF-8, so expected texts
// with Russian letters or "…" must be converted first.
std::string Win1251(const std::string& utf8) {
  return Win1251FromUtf8(utf8).Bytes();
}

// Each place a failure's text is made, against a peer that puts the login's query where that
// text comes from.
TEST(HiddenQuery, NoFailureOfTheLoginShowsItsQuery) {
  const testing::TestAuthority authority;
  const testing::TrustedAuthority trusted(authority);
  ScriptedPeer plain;
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  ScriptedPeer notTls;
  // Plain HTTP text arrives where the client expects a TLS record, which gives the "wrong version
  // number" failure.
  notTls.Greet("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  std::uint16_t closedPort = 0;
  {
    // The port is read while the peer lives. The peer is gone at the closing brace, so a later
    // connection to that port is refused.
    const ScriptedPeer gone;
    closedPort = gone.Port();
  }
  const std::string plainOrigin = "http://127.0.0.1:" + std::to_string(plain.Port());
  const std::string tlsSite = "https://127.0.0.1:" + std::to_string(tls.Port());
  const std::string login = "/login/?" + kQuery;

  struct Case {
    std::string what;
    bool overTls;  // the site is written with https://, else with http://
    std::vector<Exchange> script;
    // The whole expected text, compared for equality; where an address is shown, its query is cut
    // to "?…".
    std::string failure;  // UTF-8
    // Generous, so that a slow machine does not turn another failure into a timeout. The stalled
    // case sets 300ms, since it has to wait its limit out.
    std::chrono::milliseconds limit = 20s;
  };
  // The location has no host, so each hop returns to the same peer, until the session gives up
  // with "Maximum redirection reached".
  std::vector<Exchange> endless;
  for (int i = 0; i < 15; ++i) endless.push_back(Exchange().Send(Moved(login)));
  const std::vector<Case> cases = {
      {"sent from TLS to plain HTTP",
       true,
       {Exchange().Send(Moved(plainOrigin + login))},
       "Сайт " + tlsSite + " отправлен с защищённого соединения на адрес " + plainOrigin +
           "/login/?… без шифрования; переход отклонён"},
      {"sent from TLS to plain HTTP with a user and password",
       true,
       {Exchange().Send(Moved("http://u:" + kPassword + "@127.0.0.1" + login + "#" + kQuery))},
       "Сайт " + tlsSite + " отправлен с защищённого соединения на адрес http://127.0.0.1" +
           "/login/?… без шифрования; переход отклонён"},
      {"a control byte in the redirection",
       false,
       {Exchange().Send(Moved("/login/\x01?" + kQuery))},
       "Invalid redirection address: /login/??…"},
      {"a host that reads as a number",
       false,
       {Exchange().Send(Moved("http://0x7f.1" + login))},
       "Invalid redirection address: http://0x7f.1/login/?…"},
      {"a port out of range before the query",
       false,
       {Exchange().Send(Moved("http://127.0.0.1:99999?" + kQuery))},
       "Port 99999 is out of range"},
      {"a port that is no number before the query",
       false,
       {Exchange().Send(Moved("http://127.0.0.1:x?" + kQuery))},
       "'x' is not a valid integer value"},
      {"an unknown protocol",
       false,
       {Exchange().Send(Moved("ftp://127.0.0.1" + login))},
       "Unknown protocol: ftp"},
      {"a status line quoting the request",
       false,
       {Exchange().Send("HTTP/1.1 400 Bad request GET " + login +
                        " HTTP/1.1\r\nContent-Length: 0\r\n\r\n")},
       "HTTP/1.1 400 Bad request GET /login/?… HTTP/1.1"},
      {"the redirection limit", false, endless, "Maximum redirection reached"},
      {"a time limit",
       false,
       {Exchange().Stall()},
       "Socket Error # 10060\r\nConnection timed out.",
       300ms},
      {"a TLS failure",
       false,
       {Exchange().Send(Moved("https://127.0.0.1:" + std::to_string(notTls.Port()) + login))},
       "Не удалось установить защищённое соединение с 127.0.0.1: wrong version number"},
      {"a refused certificate",
       false,
       {Exchange().Send(Moved("https://localhost:" + std::to_string(tls.Port()) + login))},
       "Сертификат сайта localhost не прошёл проверку: hostname mismatch"},
      {"a refused connection",
       false,
       {Exchange().Send(Moved("http://127.0.0.1:" + std::to_string(closedPort) + login))},
       "Socket Error # 10061\r\nConnection refused."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer& answering = c.overTls ? tls : plain;
    // The answers are queued before signing in, because the peer must have them ready when the
    // request arrives.
    for (const Exchange& exchange : c.script) answering.Expect(exchange);
    ControlPanelSession session(
        SessionSettings{.port = plain.Port(), .timeLimit = c.limit, .tlsPort = tls.Port()});
    const std::string failure =
        FailureOf([&] { SignIn(session, c.overTls ? tlsSite : plainOrigin, "u", kPassword); });
    EXPECT_EQ(failure, Win1251(c.failure));
    // These two searches do not depend on the table: they still fail if an expected text is ever
    // edited to contain the password or its field. Looking for "pass=" also catches a query whose
    // password was cut or altered.
    EXPECT_EQ(failure.find(kPassword), std::string::npos);
    EXPECT_EQ(failure.find("pass="), std::string::npos);
  }
}

}  // namespace
}  // namespace keepstow
