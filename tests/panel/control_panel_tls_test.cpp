/*
 * Checks how a session moves between plain HTTP and TLS: redirections to https, the TLS try for a
 * bare host, certificate checks, and how cookies, connections and time limits behave on the
 * encrypted side. The fixture's authority issues certificates that can pass the check, and a
 * second authority made inside a test issues ones that cannot. Tests queue answers on a plain peer
 * and a TLS peer, run a sign-in or a fetch, and then compare what each peer received. A session
 * remembers the channel and cookies of its site, so loops over cases on one site reset it or build
 * a new one.
 */
#include <gtest/gtest.h>

#include <numeric>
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
using testing::FetchBackup;
using testing::ScriptedPeer;
using testing::ServerIdentity;
using testing::SignIn;
using testing::TestAuthority;

// The size counts zero bytes as well, which the test with a binary archive depends on.
std::string Ok(const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
         "\r\n" + body;
}

// Has no body, so nothing has to be dropped before the next request can use the connection.
std::string Redirect(const std::string& location, const std::string& headers = "") {
  return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location + "\r\nContent-Length: 0\r\n" +
         headers + "\r\n";
}

// Searches with the leading CRLF, so the name is found just at the start of a line. A request
// without the header gives an empty string, which tests use to assert that no cookie was sent.
std::string CookieOf(const std::string& request) {
  const std::size_t start = request.find("\r\nCookie: ");
  if (start == std::string::npos) return "";
  // Starts two characters later, or the CRLF in front of the header would be found again. The ten
  // skipped below are that CRLF and "Cookie: ": for "\r\nCookie: sid=7\r\n" at 0 the end is 15,
  // which leaves the five characters "sid=7".
  const std::size_t end = request.find("\r\n", start + 2);
  return request.substr(start + 10, end - start - 10);
}

// Appends across fetches, so one sink used twice shows both bodies in order.
class StringSink : public BodySink {
 public:
  void Write(const char* data, std::size_t size) override { body.append(data, size); }
  std::string body;
};

class TlsSessionTest : public ::testing::Test {
 protected:
  ControlPanelSession& Session(std::chrono::milliseconds limit = 20s) {
    if (!session_) {
      // Names no TLS port. The tests that give this session a bare host expect its first request
      // on the plain peer.
      session_ = std::make_unique<ControlPanelSession>(SessionSettings{plain.Port(), limit});
    }
    return *session_;
  }

  // The plain panel sends the session on to the address; what the fetch ends with.
  std::string FetchVia(const std::string& location, StringSink& sink,
                       std::chrono::milliseconds limit = 20s) {
    // Queued before the fetch, whose first request takes it; the request after that goes to the
    // given location. The limit has an effect just when this call creates the session.
    plain.Respond(Redirect(location));
    return FailureOf([&] { FetchBackup(Session(limit), "127.0.0.1", sink); });
  }

  static std::string Https(const std::string& host, std::uint16_t port,
                           const std::string& target = "/getbackup/backup.tar.gz") {
    return "https://" + host + ":" + std::to_string(port) + target;
  }

  TestAuthority authority;
  // Initialised from the member above, so the two must stay in this order.
  testing::TrustedAuthority trusted{authority};
  ScriptedPeer plain;
  std::unique_ptr<ControlPanelSession> session_;
};

// Once the panel has sent the site on to TLS, the backup request goes there at once: the
// session cookie never travels over plain HTTP.
TEST_F(TlsSessionTest, AfterARedirectionToHttpsTheSiteStaysOnTls) {
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  // The plain login answer both redirects and sets a cookie without Secure, which may go on to
  // TLS. The cookie set there is marked Secure.
  plain.Respond(
      Redirect(Https("127.0.0.1", tls.Port(), "/login/"), "Set-Cookie: plain=1; Path=/\r\n"));
  tls.Respond(Ok("welcome", "Set-Cookie: secret=2; Path=/; Secure\r\n"));
  tls.Respond(Ok("archive"));
  StringSink file;
  ASSERT_EQ(FailureOf([&] {
              SignIn(Session(), "127.0.0.1", "u", "p");
              FetchBackup(Session(), "127.0.0.1", file);
            }),
            "no failure");
  EXPECT_EQ(file.body, "archive");

  // The fetch below the login was given the bare address again, so this count shows that the
  // session remembered the move to TLS.
  EXPECT_EQ(plain.RequestBytes().size(), 1u) << "nothing plain after the redirection";
  const std::vector<std::string> tlsRequests = tls.RequestBytes();
  ASSERT_EQ(tlsRequests.size(), 2u);
  EXPECT_EQ(CookieOf(tlsRequests[0]), "plain=1");
  EXPECT_TRUE(tlsRequests[1].starts_with("GET /getbackup/backup.tar.gz HTTP/1.1\r\n"));
  // Cookies of both channels go out together here, the older one first.
  EXPECT_EQ(CookieOf(tlsRequests[1]), "plain=1; secret=2");
  EXPECT_NE(tlsRequests[1].find("Host: 127.0.0.1:" + std::to_string(tls.Port()) + "\r\n"),
            std::string::npos);
}

// Neither a redirection nor a later request takes a site that talked TLS back to plain HTTP.
TEST_F(TlsSessionTest, RefusesToGoBackToPlainHttp) {
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  const std::string tlsSite = "https://127.0.0.1:" + std::to_string(tls.Port());
  const std::string plainTarget =
      "http://127.0.0.1:" + std::to_string(plain.Port()) + "/getbackup/backup.tar.gz";
  struct Case {
    std::string what, site;
  };
  for (const Case& c : {Case{"an https address", tlsSite}, Case{"sent on to TLS", "127.0.0.1"}}) {
    // Without this the second case would start with the channel and cookies remembered from the
    // first.
    session_.reset();
    // The bare address needs this hop to reach TLS; the https address goes there directly, and an
    // answer queued for it would be left over.
    if (c.site == "127.0.0.1") plain.Respond(Redirect(Https("127.0.0.1", tls.Port(), "/login/")));
    tls.Respond(Ok("welcome", "Set-Cookie: sid=7; Path=/\r\n"));
    // Answers the backup request by pointing at the plain peer. The target is valid and reachable,
    // so the refusal is due to the missing encryption alone.
    tls.Respond(Redirect(plainTarget));
    // The plain peer serves both cases, so its requests are counted from here.
    const std::size_t plainBefore = plain.Requests().size();
    StringSink file;
    EXPECT_EQ(FailureOf([&] {
                SignIn(Session(), c.site, "u", "p");
                FetchBackup(Session(), c.site, file);
              }),
              Win1251FromUtf8("Сайт ").Bytes() + c.site +
                  Win1251FromUtf8(" отправлен с защищённого соединения на адрес ").Bytes() +
                  plainTarget + Win1251FromUtf8(" без шифрования; переход отклонён").Bytes())
        << c.what;
    // The one plain request allowed is the sign-in that was redirected. The backup request must
    // not add another.
    EXPECT_EQ(plain.Requests().size(), plainBefore + (c.site == "127.0.0.1" ? 1 : 0)) << c.what;
    EXPECT_EQ(file.body, "") << c.what;
  }
}

// A bare host is tried over TLS first, on a TLS port of the test's own; only where nothing
// there speaks TLS does the site go on over plain HTTP, and the session says so.
TEST_F(TlsSessionTest, ABareHostTriesTlsFirst) {
  const TestAuthority stranger;
  std::uint16_t closedPort = 0;
  {
    const ScriptedPeer gone;
    // Remembers the port of a peer that is gone after this block, which leaves a port that refuses
    // connections.
    closedPort = gone.Port();
  }
  // Besides the reason, the message for a bare host tells the user how to choose plain HTTP for
  // this site.
  const std::string refused =
      Win1251FromUtf8(
          "Сертификат сайта 127.0.0.1 не прошёл проверку: unable to get local issuer certificate. "
          "Если этот сайт можно открывать без шифрования, запишите его адрес как http://127.0.0.1")
          .Bytes();
  enum class Ends { OnTls, OnPlain, Refused };
  struct Case {
    std::string what;
    std::optional<ServerIdentity> identity;  // a TLS peer; else a plain one, or none
    // Has no effect in a case with an identity, which brings a TLS peer in any event.
    bool listens;
    std::string greeting;
    Ends ends;
  };
  // Three failures lead to plain HTTP: a refused port, a peer that stays silent until the try
  // limit, and one that greets with HTTP text. A server that does speak TLS but fails the
  // certificate check is different: the sign-in ends there, and no request goes to the plain port.
  const std::vector<Case> cases = {
      {"TLS there", authority.Issue({"127.0.0.1"}), true, "", Ends::OnTls},
      {"refused TLS port", std::nullopt, false, "", Ends::OnPlain},
      {"no answer on the TLS port", std::nullopt, true, "", Ends::OnPlain},
      {"no TLS server", std::nullopt, true, "HTTP/1.1 400 Bad Request\r\n\r\n", Ends::OnPlain},
      {"certificate refused", stranger.Issue({"127.0.0.1"}), true, "", Ends::Refused},
  };
  for (const Case& c : cases) {
    std::optional<ScriptedPeer> tls;
    if (c.identity) {
      tls.emplace(*c.identity);
    } else if (c.listens) {
      tls.emplace();
      if (!c.greeting.empty()) tls->Greet(c.greeting);
    }
    // Each try waits long enough for a loopback peer, yet keeps the silent case short.
    ControlPanelSession session(SessionSettings{.port = plain.Port(),
                                                .timeLimit = 20s,
                                                .tlsPort = tls ? tls->Port() : closedPort,
                                                .tlsTryLimit = 500ms});
    const std::size_t plainBefore = plain.Requests().size();
    // In the refused case this refers to the plain peer, but nothing is queued on it or read from
    // it.
    ScriptedPeer& answering = c.ends == Ends::OnTls ? *tls : plain;
    if (c.ends != Ends::Refused) {
      answering.Respond(Ok("welcome", "Set-Cookie: sid=7; Path=/\r\n"));
      answering.Respond(Ok("archive"));
    }
    StringSink file;
    const std::string failure = FailureOf([&] {
      SignIn(session, "127.0.0.1", "u", "p");
      FetchBackup(session, "127.0.0.1", file);
    });
    EXPECT_EQ(failure, c.ends == Ends::Refused ? refused : "no failure") << c.what;
    // The flag is set just where the try failed and plain HTTP was used, not where the certificate
    // was refused.
    EXPECT_EQ(session.WentPlainAfterTlsTry(), c.ends == Ends::OnPlain) << c.what;
    const std::size_t plainRequests = plain.Requests().size() - plainBefore;
    // Two requests, the sign-in and the backup, or none: a site does not split its requests
    // between the two channels.
    EXPECT_EQ(plainRequests, c.ends == Ends::OnPlain ? 2u : 0u) << c.what;
    if (c.ends == Ends::Refused) continue;
    EXPECT_EQ(file.body, "archive") << c.what;
    const std::vector<std::string> requests = answering.RequestBytes();
    // At least two, because the plain peer still holds the requests of earlier cases. The last one
    // is this case's backup request.
    ASSERT_GE(requests.size(), 2u) << c.what;
    EXPECT_EQ(CookieOf(requests.back()), "sid=7") << c.what;
  }
}

// The notice comes right before the login goes out over plain HTTP after the TLS try, once a
// sign-in, whatever then becomes of the request; never where the user chose plain HTTP, nor
// when the password never left (the plain port refused too, or the notice itself refused).
TEST_F(TlsSessionTest, ThePlainPasswordIsAnnouncedJustBeforeItGoesOut) {
  std::uint16_t closedPort = 0;
  {
    const ScriptedPeer gone;
    closedPort = gone.Port();
  }
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  struct Case {
    std::string what;
    std::string site;
    std::uint16_t tlsPort;
    std::optional<Exchange> loginAnswer;  // on the plain peer
    std::string failure;
    int notices;
    // Makes the callback throw. Cases that leave it out get false.
    bool refuseInNotice = false;
  };
  const std::string plainPort = std::to_string(plain.Port());
  const std::vector<Case> cases = {
      {"signed in", "127.0.0.1", closedPort, Exchange().Send(Ok("welcome")), "no failure", 1},
      {"refused", "127.0.0.1", closedPort,
       Exchange().Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"),
       "HTTP/1.1 403 Forbidden", 1},
      {"timed out", "127.0.0.1", closedPort, Exchange().Stall(),
       "Socket Error # 10060\r\nConnection timed out.", 1},
      {"sent on to TLS", "127.0.0.1", closedPort,
       Exchange().Send(Redirect(Https("127.0.0.1", tls.Port(), "/login/"))), "no failure", 1},
      {"TLS there", "127.0.0.1", tls.Port(), std::nullopt, "no failure", 0},
      {"http:// written", "http://127.0.0.1", closedPort, Exchange().Send(Ok("welcome")),
       "no failure", 0},
      {"a port written", "127.0.0.1:" + plainPort, closedPort, Exchange().Send(Ok("welcome")),
       "no failure", 0},
      {"the notice refuses", "127.0.0.1", closedPort, std::nullopt, "no notice wanted", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.loginAnswer) plain.Expect(*c.loginAnswer);
    // The TLS peer is reached in two ways, by the try itself and by the redirection, and needs an
    // answer for either.
    if (c.tlsPort == tls.Port() || c.what == "sent on to TLS") tls.Respond(Ok("welcome"));
    ControlPanelSession session(SessionSettings{
        .port = plain.Port(), .timeLimit = 1s, .tlsPort = c.tlsPort, .tlsTryLimit = 500ms});
    const std::size_t plainBefore = plain.Requests().size();
    std::vector<std::size_t> plainRequestsAtNotice;
    session.OnPlainPassword = [&] {
      // Records how many plain requests had arrived when the notice came.
      plainRequestsAtNotice.push_back(plain.Requests().size() - plainBefore);
      if (c.refuseInNotice) throw KeepstowError("no notice wanted");
    };
    EXPECT_EQ(FailureOf([&] { SignIn(session, c.site, "u", "p"); }), c.failure);
    // Checks two things at once: the length is the number of notices, and each zero says that the
    // login had not yet gone out. A notice after the request would have recorded 1.
    EXPECT_EQ(plainRequestsAtNotice, std::vector<std::size_t>(c.notices, 0));
    // The password reaches the plain peer if an answer was prepared there and the TLS port is the
    // closed one, or if plain HTTP was written. When the notice refuses, there is no answer and no
    // request.
    const bool wentOut = c.loginAnswer && c.tlsPort != tls.Port();
    EXPECT_EQ(plain.Requests().size() - plainBefore, wentOut ? 1u : 0u);
  }

  // The backup request carries no password: no notice for it.
  ControlPanelSession session(SessionSettings{
      .port = plain.Port(), .timeLimit = 20s, .tlsPort = closedPort, .tlsTryLimit = 500ms});
  int notices = 0;
  session.OnPlainPassword = [&] { ++notices; };
  plain.Respond(Ok("welcome"));
  plain.Respond(Ok("archive"));
  StringSink file;
  SignIn(session, "127.0.0.1", "u", "p");
  FetchBackup(session, "127.0.0.1", file);
  EXPECT_EQ(file.body, "archive");
  // One notice for two plain requests, so the backup request added none.
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(session.WentPlainAfterTlsTry());

  // Nothing goes out when the plain port refuses as well.
  ControlPanelSession nowhere(SessionSettings{
      .port = closedPort, .timeLimit = 20s, .tlsPort = closedPort, .tlsTryLimit = 500ms});
  nowhere.OnPlainPassword = [&] { ++notices; };
  EXPECT_EQ(FailureOf([&] { SignIn(nowhere, "127.0.0.1", "u", "p"); }),
            "Socket Error # 10061\r\nConnection refused.");
  // Still the one notice from the session before: the connection has to be open before the notice
  // is given, and here it was refused.
  EXPECT_EQ(notices, 1);
}

// One site's channel and cookies are not another's: a site that comes after one that went to
// TLS (and got a cookie there) goes where its own address says, with no cookie.
TEST_F(TlsSessionTest, AnotherSiteStartsFromNothing) {
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  // With a TLS port set, the bare host signs in over TLS, and the session then holds both a
  // channel and a cookie for it.
  ControlPanelSession session(SessionSettings{
      .port = plain.Port(), .timeLimit = 20s, .tlsPort = tls.Port(), .tlsTryLimit = 500ms});
  tls.Respond(Ok("welcome", "Set-Cookie: sid=7; Path=/\r\n"));
  SignIn(session, "127.0.0.1", "u", "p");
  ASSERT_EQ(tls.Requests().size(), 1u);

  plain.Respond(Ok("welcome"));
  plain.Respond(Ok("archive"));
  // The same host with another port and scheme counts as another site. The cookie is not marked
  // Secure and its host matches, so its absence below shows that the cookies were cleared.
  const std::string other = "http://127.0.0.1:" + std::to_string(plain.Port());
  StringSink file;
  EXPECT_EQ(FailureOf([&] {
              SignIn(session, other, "u2", "p2");
              FetchBackup(session, other, file);
            }),
            "no failure");
  EXPECT_EQ(file.body, "archive");
  EXPECT_EQ(tls.Requests().size(), 1u);
  const std::vector<std::string> requests = plain.RequestBytes();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET /login/?user=u2&pass=p2 ")) << requests[0];
  EXPECT_EQ(CookieOf(requests[0]), "");
  EXPECT_EQ(CookieOf(requests[1]), "");
  // Plain HTTP was written in the address, so it does not count as a fallback.
  EXPECT_FALSE(session.WentPlainAfterTlsTry());
}

// "http://HOST" and "HOST:PORT" are the user's choice of plain HTTP: no try, no warning. A
// TLS port whose certificate is refused would fail the site, were it tried.
TEST_F(TlsSessionTest, TheExplicitPlainFormsSkipTheTlsTry) {
  const TestAuthority stranger;
  ScriptedPeer tls(stranger.Issue({"127.0.0.1"}));
  // The first form has no port and takes the one from the settings, the second names it. Both lead
  // to the same plain peer.
  for (const std::string& site :
       {std::string("http://127.0.0.1"), "127.0.0.1:" + std::to_string(plain.Port())}) {
    ControlPanelSession session(SessionSettings{
        .port = plain.Port(), .timeLimit = 20s, .tlsPort = tls.Port(), .tlsTryLimit = 500ms});
    plain.Respond(Ok("welcome"));
    plain.Respond(Ok("archive"));
    StringSink file;
    EXPECT_EQ(FailureOf([&] {
                SignIn(session, site, "u", "p");
                FetchBackup(session, site, file);
              }),
              "no failure")
        << site;
    EXPECT_EQ(file.body, "archive") << site;
    EXPECT_FALSE(session.WentPlainAfterTlsTry()) << site;
  }
}

TEST_F(TlsSessionTest, AnHttpsAddressTalksTlsFromTheFirstRequest) {
  ScriptedPeer tls(authority.Issue({"localhost", "127.0.0.1"}));
  const std::string port = std::to_string(tls.Port());
  // Without a port the panel's TLS port is taken, which this session has on the peer's.
  ControlPanelSession session(SessionSettings{plain.Port(), 20s, tls.Port()});
  // One session serves both addresses in turn, and the certificate names both hosts, so the change
  // of site causes no failure of the check.
  for (const std::string& site : {"https://127.0.0.1:" + port, std::string("https://localhost")}) {
    tls.Respond(Ok("welcome", "Set-Cookie: sid=7; Path=/; Secure\r\n"));
    tls.Respond(Ok("archive"));
    StringSink file;
    ASSERT_EQ(FailureOf([&] {
                SignIn(session, site, "u", "p");
                FetchBackup(session, site, file);
              }),
              "no failure")
        << site;
    EXPECT_EQ(file.body, "archive") << site;
  }
  const std::vector<std::string> requests = tls.RequestBytes();
  // Two requests for each address. Index 3 is thus the backup request of the second one, whose
  // Host header names the port although the address did not.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(requests[0].starts_with("GET /login/?user=u&pass=p HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1:" + port + "\r\n"), std::string::npos);
  EXPECT_TRUE(requests[1].starts_with("GET /getbackup/backup.tar.gz HTTP/1.1\r\n"));
  EXPECT_EQ(CookieOf(requests[1]), "sid=7");
  EXPECT_NE(requests[3].find("\r\nHost: localhost:" + port + "\r\n"), std::string::npos);
  EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(TlsSessionTest, RefusesACertificateThatFailsTheCheck) {
  const TestAuthority stranger;
  struct Case {
    std::string what;
    ServerIdentity identity;
    std::string host;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"untrusted authority", stranger.Issue({"127.0.0.1"}), "127.0.0.1",
       "unable to get local issuer certificate"},
      {"expired", authority.Issue({"127.0.0.1"}, -48h, -24h), "127.0.0.1",
       "certificate has expired"},
      {"not yet valid", authority.Issue({"127.0.0.1"}, 24h, 48h), "127.0.0.1",
       "certificate is not yet valid"},
      {"other name", authority.Issue({"panel.example"}), "localhost", "hostname mismatch"},
      {"name, not the address", authority.Issue({"localhost"}), "127.0.0.1", "IP address mismatch"},
  };
  for (const Case& c : cases) {
    session_.reset();
    ScriptedPeer tls(c.identity);
    StringSink file;
    EXPECT_EQ(FetchVia(Https(c.host, tls.Port()), file),
              Win1251FromUtf8("Сертификат сайта ").Bytes() + c.host +
                  Win1251FromUtf8(" не прошёл проверку: ").Bytes() + c.reason)
        << c.what;
    // The handshake failed first, so neither the target nor a cookie reached the peer.
    EXPECT_TRUE(tls.Requests().empty()) << c.what;
  }
}

TEST_F(TlsSessionTest, AcceptsACertificateForTheNameOrTheAddress) {
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    // The earlier session would go straight to the TLS peer of the previous round, which no longer
    // exists.
    session_.reset();
    ScriptedPeer tls(authority.Issue({host}));
    tls.Respond(Ok("archive"));
    StringSink file;
    EXPECT_EQ(FetchVia(Https(host, tls.Port()), file), "no failure") << host;
    EXPECT_EQ(file.body, "archive") << host;
  }
}

// The first fetch is sent on from the plain panel, the second goes to the TLS panel at once;
// the redirections that stay on the TLS panel show whether its connection is kept.
TEST_F(TlsSessionTest, KeepsATlsConnectionUntilThePanelSaysClose) {
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  // The first fetch takes the first two answers and the second fetch the other two. "Connection:
  // close" stands on the second answer, so the break falls between the fetches.
  tls.Respond(Redirect("/one"));
  tls.Respond(Ok("one", "Connection: close\r\n"));
  tls.Respond(Redirect("/two"));
  tls.Respond(Ok("two"));
  StringSink file;
  ASSERT_EQ(FetchVia(Https("127.0.0.1", tls.Port()), file), "no failure");
  ASSERT_EQ(FailureOf([&] { FetchBackup(Session(), "127.0.0.1", file); }), "no failure");
  EXPECT_EQ(file.body, "onetwo");
  std::vector<int> connections;
  for (const testing::ReceivedRequest& request : tls.Requests()) {
    connections.push_back(request.connection);
  }
  // Connection 0 carries the first redirection and "one", connection 1 the second redirection and
  // "two".
  EXPECT_EQ(connections, (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(TlsSessionTest, APanelThatAsksForAnOptionalCertificateAfterTheHandshakeGoesOnWithout) {
  // As a server does that wants a client certificate on one path only: it asks once the
  // request has come, and a client that offered no post-handshake authentication gets a 403.
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  tls.Expect(Exchange().AskForCertificate().Send(Redirect("/archive")));
  // Answered over the same connection, which shows that the stream is still in step after the
  // exchange about the certificate.
  tls.Respond(Ok("archive"));
  StringSink file;
  EXPECT_EQ(FetchVia(Https("127.0.0.1", tls.Port()), file), "no failure");
  EXPECT_EQ(file.body, "archive");
  std::vector<int> connections;
  for (const testing::ReceivedRequest& request : tls.Requests()) {
    connections.push_back(request.connection);
  }
  EXPECT_EQ(connections, (std::vector<int>{0, 0})) << "our empty answer was taken";
}

TEST_F(TlsSessionTest, ACloseWithoutCloseNotifyEndsABodyWithoutLength) {
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  // Without a length, the end of the connection is the end of the body. The missing TLS closing
  // message must not turn a complete file into a failure.
  tls.Expect(Exchange().Send("HTTP/1.1 200 OK\r\n\r\nthe whole archive").Close());
  StringSink file;
  EXPECT_EQ(FetchVia(Https("127.0.0.1", tls.Port()), file), "no failure");
  EXPECT_EQ(file.body, "the whole archive");
}

// Megabytes come as many full records, and often as records split across reads of the socket.
// The next request on the same connection shows that nothing was read past the body.
TEST_F(TlsSessionTest, ABodyOfManyRecordsArrivesWholeAndInOrder) {
  // The odd 123 bytes keep the size from being a multiple of a full 16 KiB record, so the last
  // record is a partial one.
  std::string archive(3 * 1024 * 1024 + 123, '\0');
  // Counts through the 256 byte values over and over, so a shift by a few bytes is noticed.
  std::iota(archive.begin(), archive.end(), static_cast<char>(1));
  for (std::size_t at = 0; at < archive.size(); at += 4096) {
    // Writes the block number over the first byte of each 4096-byte block, such as 2 at offset
    // 8192. The plain count repeats each 256 bytes and would not show a missing or exchanged
    // block.
    archive[at] = static_cast<char>(at >> 12);
  }
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  const std::string site = "https://127.0.0.1:" + std::to_string(tls.Port());
  tls.Respond(Ok("welcome"));
  tls.Respond(Ok(archive));
  tls.Respond(Ok("again"));
  StringSink file;
  StringSink next;
  ASSERT_EQ(FailureOf([&] {
              SignIn(Session(), site, "u", "p");
              FetchBackup(Session(), site, file);
              FetchBackup(Session(), site, next);
            }),
            "no failure");
  EXPECT_EQ(file.body.size(), archive.size());
  // Compared as a truth value, so that a mismatch does not print megabytes.
  EXPECT_TRUE(file.body == archive) << "the bytes differ";
  EXPECT_EQ(next.body, "again");
  std::vector<int> connections;
  for (const testing::ReceivedRequest& request : tls.Requests()) {
    connections.push_back(request.connection);
  }
  // One connection served all three requests. Bytes read past the archive would have been missing
  // from the head of "again".
  EXPECT_EQ(connections, (std::vector<int>{0, 0, 0}));
}

TEST_F(TlsSessionTest, AResetMidBodyReadsAsOnAPlainPort) {
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  tls.Expect(
      Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc").AwaitRelease().Reset());
  // Released by the work event, once "abc" has been read, so the reset cannot overtake those
  // bytes. Setting this also creates the session, with the default limit.
  Session().OnWork = [&](std::size_t) { tls.Release(); };
  StringSink file;
  EXPECT_EQ(FetchVia(Https("127.0.0.1", tls.Port()), file),
            "Socket Error # 10054\r\nConnection reset by peer.");
  EXPECT_EQ(file.body, "abc");
}

TEST_F(TlsSessionTest, FailsOnAPeerThatIsNoTlsServer) {
  ScriptedPeer notTls;
  // The peer speaks first, so the client finds HTTP text where it expects a TLS record, and the
  // handshake fails without waiting for a limit.
  notTls.Greet("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  StringSink file;
  EXPECT_EQ(FetchVia(Https("127.0.0.1", notTls.Port()), file),
            Win1251FromUtf8("Не удалось установить защищённое соединение с ").Bytes() +
                "127.0.0.1: wrong version number");
}

// A plain peer never answers the client's greeting: the handshake stalls.
TEST_F(TlsSessionTest, TheTimeLimitBoundsTheHandshakeAndTheResponse) {
  ScriptedPeer silent;
  StringSink file;
  EXPECT_EQ(FetchVia(Https("127.0.0.1", silent.Port()), file, 300ms),
            "Socket Error # 10060\r\nConnection timed out.");

  // Starts over with a session that knows nothing of the silent peer, so the next fetch goes
  // through the plain peer again.
  session_.reset();
  ScriptedPeer tls(authority.Issue({"127.0.0.1"}));
  // The handshake succeeds this time and the answer stops after 4 of 100 bytes. The limit has to
  // hold for encrypted reads as well.
  tls.Expect(Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome").Stall());
  EXPECT_EQ(FetchVia(Https("127.0.0.1", tls.Port()), file, 300ms),
            "Socket Error # 10060\r\nConnection timed out.");
}

TEST_F(TlsSessionTest, ARefusedTlsPortReadsAsAPlainOne) {
  std::uint16_t closedPort = 0;
  {
    const ScriptedPeer gone;
    closedPort = gone.Port();
  }
  StringSink file;
  // No handshake was begun, so the text is the one for a refused plain port and does not mention
  // the encrypted connection.
  EXPECT_EQ(FetchVia(Https("127.0.0.1", closedPort), file),
            "Socket Error # 10061\r\nConnection refused.");
}

}  // namespace
}  // namespace keepstow
