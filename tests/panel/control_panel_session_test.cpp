/*
 * Drives a ControlPanelSession over loopback sockets against a ScriptedPeer that plays the panel,
 * and checks both the bytes on the wire and what the caller gets back. A typical test queues
 * answers on the peer, runs SignIn or FetchBackup, and then compares the recorded requests, their
 * connection numbers, the sink's content and the failure text. Answers are used in the order they
 * were queued, so a surplus or missing one shifts the later exchanges on that peer. FailureOf
 * turns an outcome into text, "no failure" for success, which lets good and bad cases share one
 * table. The fixture builds its session on first use; tests that need other limits or fresh state
 * for each case build their own.
 */
#include "panel/control_panel_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <numeric>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/win1251.h"
#include "http/http_url.h"
#include "http/session_errors.h"
#include "support/failure_of.h"
#include "support/panel_calls.h"
#include "support/scripted_peer.h"
#include "support/temp_folder.h"

namespace keepstow {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::FailureOf;
using testing::FetchBackup;
using testing::ScriptedPeer;
using testing::SignIn;

// A count of zero or less gives an empty string, because the loop body is then not entered.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// The length is taken from the body, so the client can find the end without a close and keep the
// connection. Extra headers go right before the blank line and must bring their own CRLF.
std::string Ok(const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
         "\r\n" + body;
}

// The body "moved" is the five bytes that Content-Length announces. Tests rely on it twice: it
// must not reach the sink, and it counts in the work events.
std::string Redirect(const std::string& location, const std::string& headers = "") {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 5\r\n" + headers +
         "\r\nmoved";
}

// Tests compare this text as a whole, so header order, spacing and the blank line at the end are
// all part of the expectation. An empty cookie leaves out the Cookie line entirely. The host is
// fixed, so a request to localhost has to be spelled out in its test.
std::string Request(const std::string& target, std::uint16_t port, const std::string& cookie = "") {
  return "GET " + target +
         " HTTP/1.1\r\nContent-Type: text/html\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Harlowen "
         "Software)\r\n" +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}

// Keeps every piece as it was handed over.
class PieceSink : public BodySink {
 public:
  // Builds each piece from pointer and length, so it outlives the caller's buffer and may contain
  // zero bytes.
  void Write(const char* data, std::size_t size) override { pieces.emplace_back(data, size); }
  std::string Body() const { return std::accumulate(pieces.begin(), pieces.end(), std::string()); }
  std::vector<std::string> pieces;
};

// Deliberately unrelated to std::exception: the test can then tell that the sink's own exception
// arrives with its type unchanged.
struct DiskFull {};

// Throws on the first piece, so the failure strikes while the session is in the middle of reading
// a response.
class FailingSink : public BodySink {
 public:
  void Write(const char*, std::size_t) override { throw DiskFull(); }
};

class SessionTest : public ::testing::Test {
 protected:
  // Generous: only a broken session ever waits for it.
  ControlPanelSession& Session(std::chrono::milliseconds limit = 20s) {
    // The limit counts only in the call that creates the session. A later call with another limit
    // returns the existing session unchanged.
    if (!session_)
      session_ = std::make_unique<ControlPanelSession>(SessionSettings{peer.Port(), limit});
    return *session_;
  }
  // Returns the failure text instead of throwing, so a test can go on to check what the sink
  // received before the failure.
  std::string Fetch(PieceSink& sink) {
    return FailureOf([&] { FetchBackup(Session(), "127.0.0.1", sink); });
  }

  // Declared before session_ and therefore destroyed after it: the session closes its connection
  // while the peer still exists.
  ScriptedPeer peer;
  std::unique_ptr<ControlPanelSession> session_;
};

// The target a backup fetch asks for, and the base for relative redirections: "moved/here" found
// here leads to /getbackup/moved/here.
const std::string kBackupTarget = "/getbackup/backup.tar.gz";

TEST_F(SessionTest, SendsTheRequestBytesExactlyAndCarriesTheLoginCookie) {
  // The cookie value contains an escape, %3A, which must come back in the next request as it
  // stands, neither decoded nor encoded again. The path attribute is not sent back.
  peer.Respond(Ok("welcome", "Set-Cookie: cpsession=a%3Ab; path=/\r\n"));
  peer.Respond(Ok("archive"));
  SignIn(Session(), "127.0.0.1", "user", "secret");
  PieceSink file;
  FetchBackup(Session(), "127.0.0.1", file);

  const auto requests = peer.Requests();
  // Stops the test here if a request is missing, since the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].bytes, Request("/login/?user=user&pass=secret", peer.Port()));
  EXPECT_EQ(requests[1].bytes, Request(kBackupTarget, peer.Port(), "cpsession=a%3Ab"));
  // Equal connection numbers show that the fetch reused the login's connection.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_EQ(file.Body(), "archive");
}

// Every character of a login or password reaches the panel as it is, whatever it means in a
// query or on the request line: in UTF-8, percent-encoded. Unreserved characters go as they
// always did.
TEST_F(SessionTest, EncodesTheLoginAndThePasswordByteForByte) {
  struct Case {
    std::string login, password, query;
  };
  // Reserved characters are encoded so that they cannot change the query: the login "u&pass=x"
  // would otherwise add a second pass parameter. A percent sign is encoded itself, so "us er%41"
  // goes out as us%20er%2541 and is not taken for an escaped letter. Cyrillic input is held in
  // Windows-1251 and must be converted first: one byte for "В" becomes the two UTF-8 bytes D0 92.
  // The undefined byte 0x98 goes out as C2 98, the UTF-8 form of U+0098.
  const std::vector<Case> cases = {
      {"Az09-._~", "Pass-1.2_3~", "user=Az09-._~&pass=Pass-1.2_3~"},
      {"a b", "se cret", "user=a%20b&pass=se%20cret"},
      {"user#part", "se#cret", "user=user%23part&pass=se%23cret"},
      {"u&pass=x", "p&x=1", "user=u%26pass%3Dx&pass=p%26x%3D1"},
      {"us er%41", "100%", "user=us%20er%2541&pass=100%25"},
      {"a+b", "1+2", "user=a%2Bb&pass=1%2B2"},
      {"who?", "wh?at/", "user=who%3F&pass=wh%3Fat%2F"},
      {"u", "pw\r\nX-Injected: 1", "user=u&pass=pw%0D%0AX-Injected%3A%201"},
      {Win1251FromUtf8("Вася").Bytes(), Win1251FromUtf8("пароль").Bytes(),
       "user=%D0%92%D0%B0%D1%81%D1%8F&pass=%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C"},
      // Signs of the code page too, and the one byte it leaves undefined.
      {Win1251FromUtf8("Ёжик").Bytes(), Win1251FromUtf8("№1 €").Bytes() + "\x98",
       "user=%D0%81%D0%B6%D0%B8%D0%BA&pass=%E2%84%961%20%E2%82%AC%C2%98"},
  };
  // One session signs in repeatedly with different logins. No answer sets a cookie, so the
  // expected requests have none.
  for (const Case& c : cases) {
    peer.Respond(Ok(""));
    ASSERT_EQ(FailureOf([&] { SignIn(Session(), "127.0.0.1", c.login, c.password); }), "no failure")
        << c.query;
    // The shared peer accumulates requests over the cases; the last one belongs to this case.
    EXPECT_EQ(peer.RequestBytes().back(), Request("/login/?" + c.query, peer.Port()));
  }
}

TEST(SessionUrls, SplitAndResolveAsTheWireNeeds) {
  // The fragment is dropped, while the space and the escape %41 stay as written. The target keeps
  // the query and the path ends before it.
  const HttpUrl plain = ParseHttpUrl("http://site.ru/a b/c?x=%41&y#frag");
  EXPECT_EQ(plain.host, "site.ru");
  EXPECT_EQ(plain.port, 80);
  EXPECT_EQ(plain.target, "/a b/c?x=%41&y");
  EXPECT_EQ(plain.path, "/a b/c");
  EXPECT_EQ(plain.HostHeader(), "site.ru");
  // The port joins the Host header when it is not the default of the scheme; port 80 above is left
  // out.
  EXPECT_EQ(ParseHttpUrl("http://site.ru:2082").HostHeader(), "site.ru:2082");
  EXPECT_EQ(ParseHttpUrl("http://site.ru:2082").target, "/");
  // The host and port end where the query begins; a user name and password are never sent.
  struct Parts {
    std::string url, host;
    std::uint16_t port;
    std::string target;
  };
  const Parts parts[] = {
      {"http://site.ru?a=1", "site.ru", 80, "/?a=1"},
      {"https://site.ru:2083?a=1/b", "site.ru", 2083, "/?a=1/b"},
      {"http://u:p@site.ru:81/x", "site.ru", 81, "/x"},
      {"http://a@b@site.ru/x@y", "site.ru", 80, "/x@y"},
  };
  for (const Parts& p : parts) {
    const HttpUrl url = ParseHttpUrl(p.url);
    EXPECT_EQ(url.host, p.host) << p.url;
    EXPECT_EQ(url.port, p.port) << p.url;
    EXPECT_EQ(url.target, p.target) << p.url;
  }

  const HttpUrl base = ParseHttpUrl("http://site.ru:2082/getbackup/backup.tar.gz");
  struct Case {
    std::string location, resolved;
  };
  const std::vector<Case> cases = {
      {"/other", "http://site.ru:2082/other"},
      {"next?x=1", "http://site.ru:2082/getbackup/next?x=1"},
      {"?x=1", "http://site.ru:2082/getbackup/backup.tar.gz?x=1"},
      // Without "://" the address stays on the request's scheme, host and port.
      {"//cdn.site.ru/a", "http://site.ru:2082//cdn.site.ru/a"},
      {"HTTP://cdn.site.ru:81/a", "HTTP://cdn.site.ru:81/a"},
      {"/go?to=http://elsewhere", "http://site.ru:2082/go?to=http://elsewhere"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveLocation(base, c.location), c.resolved);
}

TEST_F(SessionTest, KeepsTheConnectionOnlyWhileTheResponseAllows) {
  struct Case {
    std::string loginResponse;
    bool sameConnection;
  };
  // Header values are matched without regard to case, and Proxy-Connection counts like Connection.
  // The last case has no length, so its body ends where the connection does and there is nothing
  // left to reuse.
  const std::vector<Case> cases = {
      {Ok("in"), true},
      {Ok("in", "Connection: Keep-Alive\r\n"), true},
      {Ok("in", "Connection: close\r\n"), false},
      {Ok("in", "Connection: CLOSE\r\n"), false},
      {Ok("in", "Proxy-Connection: Close\r\n"), false},
      // Delimited by the close itself.
      {"HTTP/1.1 200 OK\r\n\r\nin", false},
  };
  for (const Case& c : cases) {
    // A peer and session for each case, so that connections and cookies of one case cannot
    // influence the next.
    ScriptedPeer panel;
    ControlPanelSession session({panel.Port(), 20s});
    // The peer closes in just the cases that expect a new connection. For the answer without a
    // length this close is also what completes the login.
    panel.Expect(c.sameConnection ? Exchange().Send(c.loginResponse)
                                  : Exchange().Send(c.loginResponse).Close());
    panel.Respond(Ok("archive"));
    SignIn(session, "127.0.0.1", "u", "p");
    PieceSink file;
    FetchBackup(session, "127.0.0.1", file);
    const auto requests = panel.Requests();
    ASSERT_EQ(requests.size(), 2u) << c.loginResponse;
    // Compares two truth values, so a connection reused against the rules fails as surely as one
    // dropped without need.
    EXPECT_EQ(requests[0].connection == requests[1].connection, c.sameConnection)
        << c.loginResponse;
    EXPECT_EQ(file.Body(), "archive");
  }
}

TEST_F(SessionTest, OpensANewConnectionWhenThePanelClosedTheIdleOne) {
  peer.Expect(Exchange().Send(Ok("in")).Close());
  peer.Respond(Ok("archive"));
  SignIn(Session(), "127.0.0.1", "u", "p");
  // Waits until the close has happened, so the fetch meets an idle connection that is already
  // dead. Without this, the request could go out before the close, which is the retry case of the
  // next test.
  peer.AwaitClosedConnections(1);
  PieceSink file;
  EXPECT_EQ(Fetch(file), "no failure");
  EXPECT_EQ(file.Body(), "archive");
  // Connections are numbered from 0, so the second request, at index 1, went over a second
  // connection.
  EXPECT_EQ(peer.Requests().at(1).connection, 1);
}

TEST_F(SessionTest, AReusedConnectionThatEndsUnansweredIsTriedOnceMoreOnANewOne) {
  struct Case {
    std::string what;
    // Queued behind the login answer. An exchange that should stay unused is included so that a
    // wrong extra attempt would succeed and be noticed.
    std::vector<Exchange> afterLogin;
    std::string failure;
    std::vector<int> connections;  // of each request
  };
  // In "closed", the login and the fetch use connection 0, the fetch gets no answer, and the
  // repeat goes over connection 1: {0, 0, 1}. In "only once" that repeat ends unanswered too, and
  // the failure is reported although a third exchange is waiting. One byte of an answer, the "H",
  // is enough to rule out a repeat, so the list stops at {0, 0}.
  const std::vector<Case> cases = {
      {"closed", {Exchange().Close(), Exchange().Send(Ok("archive"))}, "no failure", {0, 0, 1}},
      {"reset", {Exchange().Reset(), Exchange().Send(Ok("archive"))}, "no failure", {0, 0, 1}},
      {"only once",
       {Exchange().Close(), Exchange().Close(), Exchange().Send(Ok("archive"))},
       "Connection Closed Gracefully.",
       {0, 0, 1}},
      {"never after a byte of the answer",
       {Exchange().Send("H").Close(), Exchange().Send(Ok("archive"))},
       "Connection Closed Gracefully.",
       {0, 0}},
      {"never after a whole head",
       {Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n").Reset(),
        Exchange().Send(Ok("archive"))},
       "Socket Error # 10054\r\nConnection reset by peer.",
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer panel;
    ControlPanelSession session({panel.Port(), 20s});
    panel.Respond(Ok("in"));
    for (const Exchange& exchange : c.afterLogin) panel.Expect(exchange);
    SignIn(session, "127.0.0.1", "u", "p");
    PieceSink file;
    EXPECT_EQ(FailureOf([&] { FetchBackup(session, "127.0.0.1", file); }), c.failure);
    // None of the failing exchanges sends a body byte, so their sink must stay empty.
    EXPECT_EQ(file.Body(), c.failure == "no failure" ? "archive" : "");
    std::vector<int> connections;
    for (const auto& request : panel.Requests()) connections.push_back(request.connection);
    EXPECT_EQ(connections, c.connections);
  }
}

TEST_F(SessionTest, DisconnectClosesAndDoesNothingWithoutAConnection) {
  Session().Disconnect();
  peer.Respond(Ok("in"));
  peer.Respond(Ok("archive"));
  SignIn(Session(), "127.0.0.1", "u", "p");
  // The first call closes the login's connection and the second finds none. The fetch afterwards
  // therefore has to open connection 1.
  Session().Disconnect();
  Session().Disconnect();
  PieceSink file;
  EXPECT_EQ(Fetch(file), "no failure");
  EXPECT_EQ(peer.Requests().at(1).connection, 1);
}

// The file content is checked for failures as well as successes, so a case can state how much of a
// broken body was stored before the failure.
struct ResponseCase {
  std::string what;
  Exchange exchange;
  std::string failure;  // "no failure" for success
  std::string file;
};

// Covers the ways a body can end: by length, by the zero chunk, by the close, or by a status such
// as 204 that has none. In the chunked case "arch" and "ive" are joined, while the extension and
// the trailer are dropped. A Location header redirects on a 3xx status; on 200, 201 and 404 it is
// ignored. Endless blank lines, trailers and interim responses must each run into a bound and not
// loop.
TEST_F(SessionTest, HandlesEveryKindOfResponse) {
  // Larger than the 32768-byte limit on a piece, so a body of this size takes at least four.
  const std::string big(100000, 'z');
  // An unusable status fails with its status line as the message, even the trailing space of "404
  // Not Found ". Control bytes become question marks while Cyrillic bytes stay: ESC, BEL, DEL and
  // the undefined 0x98 each turn into one "?". Repeated lengths are accepted if they all agree, so
  // "3, 3" and another 3 give three bytes, but "5, 3" fails before anything is stored. Bodies cut
  // short keep the bytes that did arrive, here "abc".
  const std::vector<ResponseCase> cases = {
      {"content-length", Exchange().Send(Ok("archive")), "no failure", "archive"},
      {"chunked",
       Exchange().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "4\r\narch\r\n3;ext=1\r\nive\r\n0\r\nTrailer: x\r\n\r\n"),
       "no failure", "archive"},
      {"close-delimited", Exchange().Send("HTTP/1.0 200 OK\r\n\r\n" + big).Close(), "no failure",
       big},
      {"204", Exchange().Send("HTTP/1.1 204 No Content\r\n\r\n"), "no failure", ""},
      {"content-length 0", Exchange().Send(Ok("")), "no failure", ""},
      {"100 first", Exchange().Send("HTTP/1.1 100 Continue\r\n\r\n" + Ok("archive")), "no failure",
       "archive"},
      {"304", Exchange().Send("HTTP/1.1 304 Not Modified\r\n\r\n"), "HTTP/1.1 304 Not Modified",
       ""},
      {"401", Exchange().Send("HTTP/1.1 401 Unauthorized\r\nContent-Length: 6\r\n\r\ndenied"),
       "HTTP/1.1 401 Unauthorized", ""},
      {"407",
       Exchange().Send("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"),
       "HTTP/1.1 407 Proxy Authentication Required", ""},
      {"404 with a long body",
       Exchange().Send("HTTP/1.1 404 Not Found \r\nContent-Length: 100000\r\n\r\n" + big),
       "HTTP/1.1 404 Not Found ", ""},
      {"101", Exchange().Send("HTTP/1.1 101 Switching Protocols\r\n\r\n"),
       "HTTP/1.1 101 Switching Protocols", ""},
      {"unreadable code", Exchange().Send("HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n"),
       "HTTP/1.1 2x0 OK", ""},
      {"not HTTP at all", Exchange().Send("garbage\r\n").Close(), "garbage", ""},
      {"redirection without Location",
       Exchange().Send("HTTP/1.1 303 See Other\r\nContent-Length: 0\r\n\r\n"),
       "HTTP/1.1 303 See Other", ""},
      {"cut short", Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").Close(),
       "Connection Closed Gracefully.", "abc"},
      {"chunked cut short",
       Exchange().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabc").Close(),
       "Connection Closed Gracefully.", "abc"},
      {"closed in the header", Exchange().Send("HTTP/1.1 200 OK\r\nContent-Le").Close(),
       "Connection Closed Gracefully.", ""},
      {"closed before answering", Exchange().Close(), "Connection Closed Gracefully.", ""},
      {"reset before answering", Exchange().Reset(),
       "Socket Error # 10054\r\nConnection reset by peer.", ""},
      {"lengths that disagree",
       Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde"),
       "Conflicting Content-Length values", ""},
      {"a list of lengths that disagree",
       Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 5, 3\r\n\r\nabcde"),
       "Conflicting Content-Length values", ""},
      {"one length said twice",
       Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\nContent-Length: 3\r\n\r\nabc"),
       "no failure", "abc"},
      {"control characters in the status line",
       Exchange().Send("HTTP/1.1 500 \x1b]0;title\x07\x1b[2J\x7f\x98" +
                       Win1251FromUtf8("Ошибка").Bytes() + "\r\nContent-Length: 0\r\n\r\n"),
       "HTTP/1.1 500 ?]0;title??[2J??" + Win1251FromUtf8("Ошибка").Bytes(), ""},
      {"control characters in a bad length",
       Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\x1b[2J\r\n\r\n"),
       "Invalid Content-Length: 1?[2J", ""},
      {"a folded header line",
       Exchange().Send(
           "HTTP/1.1 200 OK\r\nSet-Cookie: a=1;\r\n Path=/\r\nContent-Length: 1\r\n\r\nx"),
       "Malformed response header:  Path=/", ""},
      {"a folded first header line",
       Exchange().Send("HTTP/1.1 200 OK\r\n\tX: 1\r\nContent-Length: 1\r\n\r\nx"),
       "Malformed response header: ?X: 1", ""},
      {"a 200 with a Location is the answer",
       Exchange().Send(Ok("archive", "Location: /elsewhere\r\n")), "no failure", "archive"},
      {"a 201 with a Location is the answer",
       Exchange().Send("HTTP/1.1 201 Created\r\nLocation: /x\r\nContent-Length: 1\r\n\r\nx"),
       "no failure", "x"},
      {"a 404 with a Location fails as itself",
       Exchange().Send("HTTP/1.1 404 Not Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"),
       "HTTP/1.1 404 Not Found", ""},
      {"endless blank lines ahead of the response", Exchange().Repeat("\r\n"),
       "Response header too large", ""},
      {"endless trailer",
       Exchange()
           .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n")
           .Repeat("X-Trailer: more\r\n"),
       "Response header too large", "abc"},
      {"endless interim responses",
       Exchange().Repeat("HTTP/1.1 100 Continue\r\nSet-Cookie: c=" + std::string(4000, 'c') +
                         "\r\n\r\n"),
       "Too many interim responses", ""},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a new connection: a reused one that ends unanswered is tried again.
    Session().Disconnect();
    peer.Expect(c.exchange);
    PieceSink file;
    EXPECT_EQ(Fetch(file), c.failure);
    EXPECT_EQ(file.Body(), c.file);
    // The session can be used again at once.
    peer.Respond(Ok("next"));
    PieceSink next;
    // Bytes left from the first answer, such as the rest of a long 404 page or the endless blank
    // lines, must not be read as the head of this one.
    EXPECT_EQ(Fetch(next), "no failure");
    EXPECT_EQ(next.Body(), "next");
  }
}

// The peer sends three of the hundred announced bytes and holds its reset back until it is
// released.
TEST_F(SessionTest, AResetMidBodyKeepsWhatWasStored) {
  peer.Expect(
      Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc").AwaitRelease().Reset());
  // The work event shows that the three bytes have been read. A reset sent earlier could make the
  // system discard them, and the sink would stay empty.
  Session().OnWork = [&](std::size_t) { peer.Release(); };
  PieceSink file;
  EXPECT_EQ(Fetch(file), "Socket Error # 10054\r\nConnection reset by peer.");
  EXPECT_EQ(file.Body(), "abc");
}

TEST_F(SessionTest, FollowsRedirectionsCarryingTheirCookies) {
  ScriptedPeer other;
  // The relative location is resolved against /getbackup/ and loses its fragment. The cookie of
  // this answer goes with the very next request, while its body must not reach the sink.
  peer.Respond(
      "HTTP/1.1 307 Temporary Redirect\r\nLocation: moved/here?x=1#frag\r\n"
      "Set-Cookie: a=1; Path=/\r\nContent-Length: 9\r\n\r\nnot saved");
  peer.Respond("HTTP/1.1 301 Moved\r\nLocation: http://localhost:" + std::to_string(other.Port()) +
               "/final\r\nContent-Length: 0\r\n\r\n");
  other.Respond(Ok("archive"));
  PieceSink file;
  EXPECT_EQ(Fetch(file), "no failure");
  EXPECT_EQ(file.Body(), "archive");
  const auto first = peer.Requests();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].bytes, Request("/getbackup/moved/here?x=1", peer.Port(), "a=1"));
  // Another port is another connection; the cookie goes with it, the port plays no part.
  EXPECT_EQ(other.RequestBytes().at(0),
            "GET /final HTTP/1.1\r\nContent-Type: text/html\r\nHost: localhost:" +
                std::to_string(other.Port()) +
                "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Harlowen "
                "Software)\r\n\r\n");
}

TEST_F(SessionTest, CookiesOfFailingAndInterimResponsesAreKept) {
  // One answer made of two heads: the interim 100 and the final 401, each with a cookie. Both have
  // to be stored before the 401 is thrown as a failure.
  peer.Respond(
      "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1; Path=/\r\n\r\n"
      "HTTP/1.1 401 Unauthorized\r\nSet-Cookie: late=2; Path=/\r\nContent-Length: 0\r\n\r\n");
  peer.Respond(Ok("archive"));
  EXPECT_EQ(FailureOf([&] { SignIn(Session(), "127.0.0.1", "u", "p"); }),
            "HTTP/1.1 401 Unauthorized");
  PieceSink file;
  EXPECT_EQ(Fetch(file), "no failure");
  // The fetch after the failed login sends both cookies, in the order in which they arrived.
  EXPECT_EQ(peer.RequestBytes().at(1), Request(kBackupTarget, peer.Port(), "early=1; late=2"));
}

TEST_F(SessionTest, StopsAfterFifteenRequests) {
  for (const bool endsWell : {true, false}) {
    SCOPED_TRACE(endsWell);
    ScriptedPeer panel;
    ControlPanelSession session({panel.Port(), 20s});
    // The original request counts towards the limit: fourteen redirections lead to the fifteenth
    // request, whose answer is queued below.
    for (int i = 1; i <= 14; ++i) panel.Respond(Redirect("/step" + std::to_string(i)));
    // The fifteenth answer may still succeed. If it is a redirection, the session fails without a
    // sixteenth request.
    panel.Respond(endsWell ? Ok("archive") : Redirect("/step15"));
    PieceSink file;
    EXPECT_EQ(FailureOf([&] { FetchBackup(session, "127.0.0.1", file); }),
              endsWell ? "no failure" : "Maximum redirection reached");
    EXPECT_EQ(panel.Requests().size(), 15u);
    // On failure the sink stays empty, so none of the fifteen "moved" bodies was stored.
    EXPECT_EQ(file.Body(), endsWell ? "archive" : "");
  }
}

TEST_F(SessionTest, ARedirectionWithoutSchemeStaysOnTheSamePanel) {
  peer.Respond(Redirect("//elsewhere.invalid/x"));
  peer.Respond(Ok("archive"));
  PieceSink file;
  EXPECT_EQ(Fetch(file), "no failure");
  EXPECT_EQ(file.Body(), "archive");
  // Both slashes stay in the target. Had "elsewhere.invalid" been taken for a host, its lookup
  // would have failed and no second request would have reached this peer.
  EXPECT_EQ(peer.RequestBytes().at(1), Request("//elsewhere.invalid/x", peer.Port()));
}

TEST_F(SessionTest, RefusesAControlCharacterInARedirection) {
  // Copied into the next request line, the CR would let the panel add headers of its own.
  peer.Respond(Redirect("/next\rX-Injected: 1"));
  // Waits unused. If the session did follow the address, this answer would turn the expected
  // failure into a success.
  peer.Respond(Ok("archive"));
  PieceSink file;
  EXPECT_EQ(Fetch(file), "Invalid redirection address: /next?X-Injected: 1");
  EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(SessionTest, StoresBodiesInPiecesWithAWorkEventEach) {
  const std::string body(100000, 'b');
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  // The first ten bytes travel with the head and the rest is held back until the release. The
  // session must therefore hand over what has come and not wait for a full buffer, or neither side
  // would move on.
  peer.Expect(Exchange().Send(head + body.substr(0, 10)).AwaitRelease().Send(body.substr(10)));
  std::vector<std::size_t> work;
  Session().OnWork = [&](std::size_t bytes) {
    // Tested before the push, so the peer is released at the first event and not again.
    if (work.empty()) peer.Release();
    work.push_back(bytes);
  };
  PieceSink file;
  EXPECT_EQ(Fetch(file), "no failure");
  EXPECT_EQ(file.Body(), body);
  // One event for each piece; the loop below pairs them by index and compares their sizes.
  ASSERT_EQ(work.size(), file.pieces.size());
  EXPECT_EQ(file.pieces.front(), body.substr(0, 10));
  for (std::size_t i = 0; i < work.size(); ++i) {
    EXPECT_EQ(work[i], file.pieces[i].size());
    EXPECT_GT(work[i], 0u);
    // With this bound the 99990 bytes after the first piece need at least four more.
    EXPECT_LE(work[i], 32768u);
  }
}

TEST_F(SessionTest, DroppedBodiesRaiseWorkEventsToo) {
  // More than twice 32768, so dropping the page takes at least three events.
  const std::string page(70000, 'p');
  peer.Respond(Redirect("/login/next"));
  peer.Respond(Ok(page));
  std::vector<std::size_t> work;
  Session().OnWork = [&](std::size_t bytes) { work.push_back(bytes); };
  SignIn(Session(), "127.0.0.1", "u", "p");
  // The total is 70005: the five bytes of "moved" and the 70000 of the page. The typed zero makes
  // the sum a std::size_t and not an int.
  EXPECT_EQ(std::accumulate(work.begin(), work.end(), std::size_t{0}), 5 + page.size());
  for (const std::size_t bytes : work) EXPECT_LE(bytes, 32768u);
}

TEST_F(SessionTest, ASinkFailurePassesThroughAndTheSessionStaysUsable) {
  peer.Respond(Ok("archive"));
  FailingSink failing;
  EXPECT_THROW(FetchBackup(Session(), "127.0.0.1", failing), DiskFull);
  // The failed fetch broke off inside "archive"; nothing of that body may appear in front of
  // "again".
  peer.Respond(Ok("again"));
  PieceSink file;
  EXPECT_EQ(Fetch(file), "no failure");
  EXPECT_EQ(file.Body(), "again");
}

TEST_F(SessionTest, GivesUpOnAPanelThatNeitherSendsNorCloses) {
  // The first peer is silent from the start and the second stops after three of ten bytes, so both
  // the wait for a head and the wait for a body are bounded.
  const std::vector<Exchange> stalls = {
      Exchange().Stall(),
      Exchange().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").Stall(),
  };
  for (const Exchange& stall : stalls) {
    peer.Expect(stall);
    // A session for each stall, with a limit short enough for a test. The new connection also
    // keeps the second case away from the stalled first one.
    ControlPanelSession session({peer.Port(), 200ms});
    PieceSink file;
    EXPECT_EQ(FailureOf([&] { FetchBackup(session, "127.0.0.1", file); }),
              "Socket Error # 10060\r\nConnection timed out.");
  }
}

TEST_F(SessionTest, GivesUpOnAResponseThatTricklesInTooSlowly) {
  // Every byte comes well within the wait limit, but far less than 1 KiB in it.
  const auto byteByByte = [](const std::string& bytes) {
    // One byte each 20 ms makes about 25 bytes in the 500 ms limit, far below the 1 KiB that
    // counts as progress.
    return Exchange().Trickle(bytes, 1, 20ms);
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  struct Case {
    std::string what;
    Exchange exchange;
    std::string file;
  };
  // An interim response here is 25 bytes long, so one is completed about each 500 ms. Completing a
  // head must not count as progress, or forty of them would hold the session for some 20 seconds.
  // The body and trailer cases send their first part at once, so the limit has to hold in the
  // later stages too.
  const std::vector<Case> cases = {
      {"head", byteByByte("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(2000, 'x')), ""},
      {"interim responses", byteByByte(Repeated("HTTP/1.1 100 Continue\r\n\r\n", 40)), ""},
      {"body", Exchange().Send(head + "abc").Trickle(std::string(2000, 'b'), 1, 20ms), "abc"},
      {"trailer",
       Exchange()
           .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n")
           .Trickle("X-Trailer: " + std::string(2000, 't'), 1, 20ms),
       "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer panel;
    panel.Expect(c.exchange);
    ControlPanelSession session({panel.Port(), 500ms});
    PieceSink file;
    EXPECT_EQ(FailureOf([&] { FetchBackup(session, "127.0.0.1", file); }),
              "Socket Error # 10060\r\nConnection timed out.");
    // Compares the first three bytes, because some of the trickled ones may have been stored
    // before the limit struck.
    EXPECT_EQ(file.Body().substr(0, 3), c.file);
  }
}

TEST_F(SessionTest, TheSiteTimeLimitEndsAPanelThatNeverStopsSending) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // A chunk of the trickle takes 1031 bytes: the size line "400" (hexadecimal for 1024), the data
  // and two line ends. Ten thousand of them at 1100 bytes each 5 ms would last about 47 seconds.
  // The second case spends over 500 bytes of extension on a single byte of data.
  const std::vector<std::pair<std::string, Exchange>> cases = {
      // Steady enough for every wait and for the progress limit, but without end.
      {"a trickle",
       Exchange()
           .Send(head)
           .Trickle(Repeated("400\r\n" + std::string(1024, 'a') + "\r\n", 10000), 1100, 5ms)
           .Close()},
      {"endless chunk extensions",
       Exchange().Send(head).Repeat("1;ext=" + std::string(500, 'e') + "\r\nx\r\n")},
  };
  for (const auto& [what, exchange] : cases) {
    SCOPED_TRACE(what);
    ScriptedPeer panel;
    SessionSettings settings{panel.Port(), 20s};
    // Separate from the 20-second limit on waits, which cannot strike within these 300 ms. The
    // timeout below is therefore due to the limit for the whole site.
    settings.siteTimeLimit = 300ms;
    ControlPanelSession session(settings);
    panel.Expect(exchange);
    PieceSink file;
    EXPECT_EQ(FailureOf([&] { FetchBackup(session, "127.0.0.1", file); }),
              "Socket Error # 10060\r\nConnection timed out.");
    // The next site has a time limit of its own.
    panel.Respond(Ok("archive"));
    // Called without FailureOf: if the expired limit still applied, the exception would leave the
    // test and fail it.
    SignIn(session, "127.0.0.1", "u", "p");
  }
}

TEST_F(SessionTest, ASlowButSteadyResponseIsNotCutOff) {
  // Longer in all than the limit, but each limit sees more than 1 KiB.
  const std::string body(16 * 1024, 's');
  peer.Expect(
      Exchange()
          .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n")
          .Trickle(body, 2048, 100ms));
  ControlPanelSession session({peer.Port(), 500ms});
  PieceSink file;
  EXPECT_EQ(FailureOf([&] { FetchBackup(session, "127.0.0.1", file); }), "no failure");
  EXPECT_EQ(file.Body(), body);
}

TEST_F(SessionTest, FailsBeforeSendingOnABadAddress) {
  struct Case {
    std::string url, failure;
  };
  // The first three addresses are refused by the check of the text itself: a path, an empty port,
  // no host. The messages are in Windows-1251 and quote the address as it was given. The last one
  // passes that check and fails in the name lookup.
  const std::vector<Case> cases = {
      {"127.0.0.1/login",
       Win1251FromUtf8("Адрес сайта «127.0.0.1/login» не подходит: в адресе есть путь; "
                       "нужно только имя сервера")
           .Bytes()},
      {"127.0.0.1:",
       Win1251FromUtf8("Адрес сайта «127.0.0.1:» не подходит: порт должен быть числом от 1 до "
                       "65535")
           .Bytes()},
      {"", Win1251FromUtf8("Адрес сайта «» не подходит: не указано имя сервера").Bytes()},
      {"no-such-panel.invalid", "Socket Error # 11001\r\nHost not found."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf([&] { SignIn(Session(), c.url, "u", "p"); }), c.failure) << c.url;
  }
  EXPECT_TRUE(peer.Requests().empty());
}

// What a lookup under a name server that never answers ends with, or nothing when this
// machine does not let the test set one up. The child process gets a private view of
// /etc/resolv.conf that names a loopback address where a socket takes queries and answers
// none; the system's own resolver would wait for it far longer than the session may.
// With stopAfter, a stop is asked for from another thread that long after the lookup began.
std::optional<std::string> LookupFailureWithSilentNameServer(
    std::chrono::milliseconds limit,
    std::optional<std::chrono::milliseconds> stopAfter = std::nullopt) {
  // Binding port 53 and making private mounts need root. The empty result lets the caller skip the
  // test.
  if (::geteuid() != 0) return std::nullopt;
  const testing::TempFolder folder;
  // The resolver would wait five seconds for its single attempt, far beyond the 300 ms that the
  // session gets.
  folder.Write("resolv.conf", "nameserver 127.0.0.77\noptions timeout:5 attempts:1\n");
  const std::string resolvConf = folder.File("resolv.conf");
  // Carries the failure text from the child, whose memory the parent cannot see.
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // The socket is bound and its queries are left unread. With nothing bound there, the system
    // would report the port as unreachable and the lookup could fail quickly instead of waiting.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F00004D);  // 127.0.0.77
    address.sin_port = htons(53);
    // The order matters. The child first leaves the shared mount namespace, then makes its mounts
    // private so that nothing spreads back, and only then covers resolv.conf. If a step fails, the
    // following ones are skipped and the child exits with 77.
    if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(77);
    }
    std::stop_source stop;
    SessionSettings settings{2082, limit};
    settings.stop = stop.get_token();
    std::jthread stopper;
    if (stopAfter) {
      // Started after the fork, because a child process begins with the forking thread alone.
      stopper = std::jthread([&] {
        std::this_thread::sleep_for(*stopAfter);
        stop.request_stop();
      });
    }
    ControlPanelSession session(settings);
    const std::string message =
        FailureOf([&] { SignIn(session, "backup-panel.example", "u", "p"); });
    // A partial write counts as a failed run, so the parent does not compare a truncated message.
    const bool sent =
        ::write(channel[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::_exit(sent ? 0 : 1);  // the lookup's own thread is still waiting: leave it behind
  }
  ::close(channel[1]);
  std::string message;
  char block[512];
  // Ends at end of file, which can come because the parent closed its own write end above. Reading
  // before waitpid also means the child cannot block on a full pipe while the parent waits for its
  // exit.
  for (ssize_t got; (got = ::read(channel[0], block, sizeof block)) > 0;)
    message.append(block, got);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 77, a failed write and a crash all become "no result" here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return message;
}

TEST(SessionFailures, ANameServerThatNeverAnswers) {
  const auto failure = LookupFailureWithSilentNameServer(300ms);
  if (!failure) GTEST_SKIP() << "needs root and a private mount namespace";
  EXPECT_EQ(*failure, "Socket Error # 10060\r\nConnection timed out.");
  // Long before its own time limit, a stop ends the wait for a name server too.
  EXPECT_EQ(LookupFailureWithSilentNameServer(60s, 200ms), RunStopped().what());
}

TEST(SessionFailures, ARefusedConnection) {
  // A bound socket that does not listen refuses connections, and keeps its port for us.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Binding with port 0 lets the system choose a free one; this call reads back which.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ControlPanelSession session({ntohs(address.sin_port), 20s});
  EXPECT_EQ(FailureOf([&] { SignIn(session, "localhost", "u", "p"); }),
            "Socket Error # 10061\r\nConnection refused.");
  ::close(fd);
}

// A stop asked for on another thread ends the wait under way at once, far sooner than any
// time limit would, and every later call fails the same way without sending anything.
TEST(SessionStop, EndsTheWaitUnderWayFromAnotherThread) {
  struct Case {
    const char* wait;
    bool bareHost;  // tried over TLS first, on the silent peer
  };
  for (const Case c : {Case{"for the panel's answer", false}, Case{"in the TLS handshake", true}}) {
    ScriptedPeer silent;
    silent.Expect(Exchange().Stall());
    // Declared before the thread that uses it, so the thread is joined before this object is
    // destroyed.
    std::stop_source stop;
    SessionSettings settings{silent.Port(), 60s};
    // Both ports lead to the same stalled peer, and both limits are 60 seconds, so the stop is
    // what can end the wait early.
    settings.tlsPort = silent.Port();
    settings.tlsTryLimit = 60s;
    settings.stop = stop.get_token();
    ControlPanelSession session(settings);
    // The full address goes straight to plain HTTP and waits for an answer. The bare host starts
    // with a TLS handshake that the peer leaves unanswered.
    const std::string site =
        c.bareHost ? "127.0.0.1" : "http://127.0.0.1:" + std::to_string(silent.Port());

    const auto started = std::chrono::steady_clock::now();
    std::jthread stopper([&] {
      std::this_thread::sleep_for(200ms);
      stop.request_stop();
    });
    EXPECT_EQ(FailureOf([&] { SignIn(session, site, "u", "p"); }), RunStopped().what()) << c.wait;
    // Lies between the stop at 200 ms and the 60-second limits: a slow machine still passes, a
    // wait that ran to its limit does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.wait;
    stopper.join();

    // Taken as a baseline, since one case has sent a request by now and the other was stopped in
    // the handshake.
    const std::size_t requestsSoFar = silent.RequestBytes().size();
    PieceSink file;
    EXPECT_EQ(FailureOf([&] { FetchBackup(session, site, file); }), RunStopped().what()) << c.wait;
    EXPECT_EQ(silent.RequestBytes().size(), requestsSoFar) << c.wait;
  }
}

}  // namespace
}  // namespace keepstow
